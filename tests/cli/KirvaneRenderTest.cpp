// kirvane-render end to end: the built binary on WAV files made here, its results compared with
// the core's renderers called directly on the same samples.
#include "CliFixtures.h"

#include "base/SimdTargets.h"
#include "signal/Block.h"
#include "sound/SoundLibraries.h"
#include "synthesis/RenderManual.h"
#include "synthesis/RenderRouted.h"
#include "synthesis/UpDown.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace
{
using namespace kvcli;

constexpr std::uint32_t Rate = 44100;
constexpr std::size_t Frames = 11025; // a quarter of a second

// Two distinct channels: a chirp-like tone on the left, a slower one on the right.
std::vector<std::int16_t> Channel(int iChannel)
{
    std::vector<std::int16_t> samples(Frames);
    for (std::size_t i = 0; i < Frames; ++i)
    {
        const double t = static_cast<double>(i) / Rate;
        const double dFrequency = iChannel == 0 ? 440 + 800 * t : 150;
        samples[i] =
            static_cast<std::int16_t>(12000 * std::sin(2 * 3.141592653589793 * dFrequency * t));
    }
    return samples;
}

void Fill(TWaveSound& sound, const std::vector<std::int16_t>& first,
          const std::vector<std::int16_t>* pSecond = nullptr)
{
    sound.m_iCount = static_cast<std::int32_t>(first.size());
    sound.m_iRate = Rate;
    sound.m_pFirst.reset(new std::int16_t[first.size()]);
    std::copy(first.begin(), first.end(), sound.m_pFirst.get());
    if (pSecond)
    {
        sound.m_pSecond.reset(new std::int16_t[pSecond->size()]);
        std::copy(pSecond->begin(), pSecond->end(), sound.m_pSecond.get());
    }
}

std::vector<std::int16_t> Values(const TSampleBuffer& buffer)
{
    return {buffer.pData.get(), buffer.pData.get() + buffer.iCount};
}

class KirvaneRenderTest : public ::testing::Test
{
protected:
    TTempDir dir;
    std::string mono = dir / "mono.wav";
    std::string stereo = dir / "stereo.wav";
    std::string out = dir / "out.wav";

    KirvaneRenderTest()
    {
        WriteWavFile(mono, 1, Rate, Channel(0));
        WriteWavFile(stereo, 2, Rate, Interleave(Channel(0), Channel(1)));
    }

    // A successful run writes a valid 16-bit file and prints nothing, off a terminal.
    TWavFile RunToFile(const std::vector<std::string>& args)
    {
        const TRunResult run = RunRender(args, dir);
        EXPECT_EQ(run.iExit, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, "");
        TWavFile wav = ReadWavFile(out);
        EXPECT_TRUE(wav.bValid);
        EXPECT_EQ(wav.iBits, 16);
        EXPECT_EQ(wav.iRate, Rate);
        return wav;
    }
};

struct RouteCase
{
    const char* pszName;
    std::vector<std::string> args;
    bool bStereoFile;
    int iChannel; // the source channel the route renders
    std::function<void(TRouteSettings&, TRoutedSettings&)> configure;
};

void PrintTo(const RouteCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class RouteCommandTest : public KirvaneRenderTest, public ::testing::WithParamInterface<RouteCase>
{
};

TEST_P(RouteCommandTest, WritesWhatTheRoutedRendererGives)
{
    const RouteCase& c = GetParam();
    std::vector<std::string> args = {"route", c.bStereoFile ? stereo : mono, out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const TWavFile wav = RunToFile(args);
    EXPECT_EQ(wav.iChannels, 2);

    TWaveSound source;
    Fill(source, Channel(c.iChannel));
    TRouteSettings route;
    TRoutedSettings settings;
    c.configure(route, settings);
    Block left, right, delays(ManualPointCount);
    const TSampleBuffer expected = RenderRouted(source, route, settings, left, right, delays);
    ASSERT_EQ(wav.values.size(), 2 * Frames);
    EXPECT_EQ(wav.values, Values(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Options, RouteCommandTest,
    ::testing::Values(
        RouteCase{"Defaults", {}, false, 0, [](TRouteSettings&, TRoutedSettings&) {}},
        RouteCase{"CircleAtRest",
                  {"--circle", "0,0,0,1", "--rpm", "0"},
                  false,
                  0,
                  [](TRouteSettings& r, TRoutedSettings&)
                  {
                      r.ePage = rpCircle;
                      r.dCentreX = 0;
                      r.dCentreY = 0;
                      r.dStartX = 0;
                      r.dStartY = 1;
                      r.dRpm = 0;
                  }},
        RouteCase{"DefaultCircleFaster",
                  {"--circle", "0.5,1,2,1", "--rpm", "150.5"},
                  false,
                  0,
                  [](TRouteSettings& r, TRoutedSettings&)
                  {
                      r.ePage = rpCircle;
                      r.dRpm = 150.5;
                  }},
        RouteCase{"LineWithFading",
                  {"--line", "-1,2,1.5,0.25", "--fade", "--min-dist", "50", "--base", "20"},
                  false,
                  0,
                  [](TRouteSettings& r, TRoutedSettings& s)
                  {
                      r.dFromX = -1;
                      r.dFromY = 2;
                      r.dToX = 1.5;
                      r.dToY = 0.25;
                      s.bFading = true;
                      s.dMinDistCm = 50;
                      s.dBaseCm = 20;
                  }},
        RouteCase{"RightChannelWithDirection",
                  {"--direction", "--angle", "90", "--channel", "right"},
                  true,
                  1,
                  [](TRouteSettings&, TRoutedSettings& s)
                  {
                      s.bDirection = true;
                      s.dAngleDeg = 90;
                  }},
        RouteCase{
            "LeftChannelOfAStereoFile", {}, true, 0, [](TRouteSettings&, TRoutedSettings&) {}},
        // A path through the default line's two points is that line.
        RouteCase{"PathOfTheLinesPoints",
                  {"--path", "-2,1;2,1"},
                  false,
                  0,
                  [](TRouteSettings&, TRoutedSettings&) {}},
        RouteCase{
            "TimedSmoothPathWithDirection",
            {"--path", "-2,1;0,3;2.5,0.5;-1,-1", "--times", "0.001,0.004,0.005,0.008", "--smooth",
             "--direction"},
            false,
            0,
            [](TRouteSettings& r, TRoutedSettings& s)
            {
                r.ePage = rpPath;
                r.path.points = {{-2, 1, 0.001}, {0, 3, 0.004}, {2.5, 0.5, 0.005}, {-1, -1, 0.008}};
                r.path.bTimed = true;
                r.path.bSmooth = true;
                s.bDirection = true;
            }},
        RouteCase{"StraightPathWithFading",
                  {"--path", "1,1;-1,0.5;-1,2", "--fade"},
                  false,
                  0,
                  [](TRouteSettings& r, TRoutedSettings& s)
                  {
                      r.ePage = rpPath;
                      r.path.points = {{1, 1, 0}, {-1, 0.5, 0}, {-1, 2, 0}};
                      s.bFading = true;
                  }}),
    [](const ::testing::TestParamInfo<RouteCase>& p) { return p.param.pszName; });

// --path-file reads the points as ReadPathText does, comments, blank lines and times included.
TEST_F(KirvaneRenderTest, APathFileGivesThePathItHolds)
{
    const std::string text = "# round the receivers\n-2, 1, 0\n\n0,3,0.002  # the top\n"
                             "2,1,0.0035\r\n1,-1,0.005\n";
    std::ofstream(dir / "walk.csv") << text;
    const TWavFile wav =
        RunToFile({"route", mono, out, "--path-file", dir / "walk.csv", "--smooth"});
    TWaveSound source;
    Fill(source, Channel(0));
    TRouteSettings route;
    route.ePage = rpPath;
    route.path.bSmooth = true;
    std::string error;
    ASSERT_TRUE(ReadPathText(text, route.path, error)) << error;
    ASSERT_TRUE(route.path.bTimed);
    Block left, right, delays(ManualPointCount);
    const TSampleBuffer expected = RenderRouted(source, route, {}, left, right, delays);
    EXPECT_EQ(wav.values, Values(expected));
}

// A long result is written while the pass makes it, in runs that are written as they fill and
// again where a second pass changes them: a loud source whose interpolation overshoots full
// scale and a fading route each render twice, and the file must be the renderer's last word.
TEST_F(KirvaneRenderTest, ALongRouteWrittenDuringThePassIsTheRenderersResult)
{
    constexpr std::size_t kLongFrames = 12 * Rate;
    std::vector<std::int16_t> loud(kLongFrames);
    std::uint32_t iState = 3;
    for (std::int16_t& value : loud)
    {
        iState = iState * 1664525u + 1013904223u;
        value = (iState >> 31) != 0 ? 32767 : -32768;
    }
    const std::string source = dir / "loud.wav";
    WriteWavFile(source, 1, Rate, loud);
    for (const bool bFading : {false, true})
    {
        SCOPED_TRACE(bFading ? "fading" : "overshooting");
        std::vector<std::string> args = {"route", source, out};
        if (bFading)
            args.push_back("--fade");
        const TWavFile wav = RunToFile(args);
        TWaveSound sound;
        Fill(sound, loud);
        TRouteSettings route;
        TRoutedSettings settings;
        settings.bFading = bFading;
        Block left, right, delays(ManualPointCount);
        const TSampleBuffer expected = RenderRouted(sound, route, settings, left, right, delays);
        ASSERT_EQ(wav.values.size(), 2 * kLongFrames);
        EXPECT_TRUE(wav.values == Values(expected));
    }
}

// A file that stops taking the route's result part-way through fails the command, says so and
// leaves the old file and nothing else; a name that cannot be made says so; a device takes the
// result in place and stays a device, and a full one fails the command.
TEST_F(KirvaneRenderTest, ARouteThatCannotBeWrittenFailsAndKeepsTheOldFile)
{
    std::ofstream(out) << "old";
    TRunResult run = RunRender({"route", mono, out}, dir,
                               []
                               {
                                   std::signal(SIGXFSZ, SIG_IGN);
                                   // The header and some of the frames, not all 44 KB.
                                   const rlimit limit{20000, 20000};
                                   ::setrlimit(RLIMIT_FSIZE, &limit);
                               });
    EXPECT_EQ(run.iExit, 1);
    EXPECT_NE(run.err.find("Can not write " + out), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(out), "old");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"mono.wav", "out.wav", "stderr.txt", "stdout.txt",
                                               "stereo.wav"}));

    run = RunRender({"route", mono, dir / "missing/out.wav"}, dir);
    EXPECT_EQ(run.iExit, 1);
    EXPECT_NE(run.err.find("Can not create " + dir / "missing/out.wav"), std::string::npos)
        << run.err;

    run = RunRender({"route", mono, "/dev/null"}, dir);
    EXPECT_EQ(run.iExit, 0) << run.err;
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    // A full device of the test's own: a fault could only replace this one.
    const std::string full = dir / "full";
    if (::mknod(full.c_str(), S_IFCHR | 0600, makedev(1, 7)) != 0)
        GTEST_SKIP() << "no permission to make a device node";
    run = RunRender({"route", mono, full}, dir);
    EXPECT_EQ(run.iExit, 1);
    EXPECT_NE(run.err.find("Can not write " + full), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_character_file(full));
}

TEST_F(KirvaneRenderTest, ManualDelaysTheRightChannelByTheCurve)
{
    std::string curve;
    Block delays(ManualPointCount);
    for (int k = 0; k < ManualPointCount; ++k)
    {
        delays[k] = (k % 3) * 25.5 - 20;
        curve += (k ? "," : "") + std::to_string(delays[k]);
    }
    for (bool bStereo : {false, true})
    {
        const TWavFile wav = RunToFile({"manual", bStereo ? stereo : mono, out, "--delays", curve});
        EXPECT_EQ(wav.iChannels, 2);

        TWaveSound source;
        const std::vector<std::int16_t> second = Channel(1);
        Fill(source, Channel(0), bStereo ? &second : nullptr);
        Block left, right;
        EXPECT_EQ(wav.values, Values(RenderManual(source, delays, left, right)))
            << (bStereo ? "stereo" : "mono");
    }
}

TEST_F(KirvaneRenderTest, UpDownKeepsTheSourcesChannels)
{
    std::string levels;
    Block curve(UpDownPointCount);
    for (int k = 0; k < UpDownPointCount; ++k)
    {
        curve[k] = (k + 1) / 16.0;
        levels += (k ? "," : "") + std::to_string(curve[k]);
    }
    struct Case
    {
        bool bStereo;
        std::vector<std::string> args;
        double dDiffCm;
        bool bDefaultCurve;
    };
    for (const Case& c :
         {Case{false, {}, 1.5, true}, Case{true, {"--diff", "3", "--levels", levels}, 3, false}})
    {
        std::vector<std::string> args = {"updown", c.bStereo ? stereo : mono, out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const TWavFile wav = RunToFile(args);
        EXPECT_EQ(wav.iChannels, c.bStereo ? 2 : 1);

        TWaveSound source;
        const std::vector<std::int16_t> second = Channel(1);
        Fill(source, Channel(0), c.bStereo ? &second : nullptr);
        Block used(UpDownPointCount);
        if (c.bDefaultCurve)
            used.Fill(UpDownInitialLevel);
        else
            used.CopyRange(curve, 0, UpDownPointCount - 1, 0);
        Block left, right;
        const double dPeak = RenderUpDown(source, used, c.dDiffCm, left, right);
        EXPECT_EQ(wav.values, Values(PackUpDown(source, left, right, dPeak)))
            << (c.bStereo ? "stereo" : "mono");
    }
}

struct FailureCase
{
    const char* pszName;
    std::vector<std::string> args; // "@mono", "@stereo", "@silent", "@empty" name the fixtures
    int iExit;
    const char* pszMessage; // part of what stderr says
};

void PrintTo(const FailureCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class FailureTest : public KirvaneRenderTest, public ::testing::WithParamInterface<FailureCase>
{
};

// A usage error exits 2, a failure of the work 1; neither leaves an output file behind.
TEST_P(FailureTest, ExitsWithItsCodeAndWritesNoFile)
{
    const FailureCase& c = GetParam();
    WriteWavFile(dir / "silent.wav", 1, Rate, std::vector<std::int16_t>(Frames, 0));
    // A data chunk of one byte: a header that loads, and no 16-bit sample in it.
    std::string empty = ReadFile(mono).substr(0, 40);
    PutLittle(empty, 1, 4);
    empty.push_back('\x7f');
    std::ofstream(dir / "empty.wav", std::ios::binary) << empty;

    std::vector<std::string> args;
    for (const std::string& a : c.args)
        args.push_back(a[0] == '@' ? dir / (a.substr(1) + ".wav") : a == "OUT" ? out : a);
    const TRunResult run = RunRender(args, dir);
    EXPECT_EQ(run.iExit, c.iExit) << run.err;
    EXPECT_NE(run.err.find(c.pszMessage), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(out));
}

INSTANTIATE_TEST_SUITE_P(
    Errors, FailureTest,
    ::testing::Values(
        FailureCase{"NoSubcommand", {}, 2, "subcommand"},
        FailureCase{"UnknownSubcommand",
                    {"spin", "@mono", "OUT"},
                    2,
                    "Error: unknown command 'spin'; the commands are route, manual, updown, mix, "
                    "scene and spectrum"},
        FailureCase{"NoOutputNorPlay", {"route", "@mono"}, 2, "--play"},
        FailureCase{"NoSource", {"updown"}, 2, "SOURCE"},
        FailureCase{"LineAndCircle",
                    {"route", "@mono", "OUT", "--line", "-2,1,2,1", "--circle", "0,0,0,1"},
                    2,
                    "excludes"},
        FailureCase{"ShortLine", {"route", "@mono", "OUT", "--line", "1,2,3"}, 2, "--line"},
        // A path's faults name the point, the line of the file and the value.
        FailureCase{"PathPointNotXY",
                    {"route", "@mono", "OUT", "--path", "1,2;3,4;5"},
                    2,
                    "--path: point 3, '5', is not X,Y"},
        FailureCase{"PathPointNotANumber",
                    {"route", "@mono", "OUT", "--path", "1,2;3,x4"},
                    2,
                    "--path: point 2, '3,x4', is not X,Y"},
        FailureCase{"PathOfOnePoint",
                    {"route", "@mono", "OUT", "--path", "1,2"},
                    2,
                    "--path: '1,2' has fewer than two points"},
        FailureCase{"PathAndLine",
                    {"route", "@mono", "OUT", "--path", "1,2;3,4", "--line", "-2,1,2,1"},
                    2,
                    "excludes"},
        FailureCase{"PathAndPathFile",
                    {"route", "@mono", "OUT", "--path", "1,2;3,4", "--path-file", "@mono"},
                    2,
                    "--path excludes --path-file"},
        FailureCase{"PathFileAndCircle",
                    {"route", "@mono", "OUT", "--path-file", "@mono", "--circle", "0,0,0,1"},
                    2,
                    "excludes"},
        FailureCase{"TimesWithoutPath",
                    {"route", "@mono", "OUT", "--times", "0,1"},
                    2,
                    "--times requires --path"},
        FailureCase{"TimesNotNumbers",
                    {"route", "@mono", "OUT", "--path", "1,2;3,4", "--times", "0,1s"},
                    2,
                    "--times: '1s' is not a number"},
        FailureCase{"TimesForOtherPoints",
                    {"route", "@mono", "OUT", "--path", "1,2;3,4", "--times", "0,1,2"},
                    2,
                    "--times: 3 times for 2 points"},
        FailureCase{
            "TimesNotIncreasing",
            {"route", "@mono", "OUT", "--path", "1,2;3,4;5,6", "--times", "0,2,1.5"},
            2,
            "--times: Point 3 of the path: its time 1.5 is not after the time before it, 2"},
        FailureCase{"SmoothWithoutPath",
                    {"route", "@mono", "OUT", "--smooth"},
                    2,
                    "--smooth needs --path or --path-file"},
        FailureCase{"PathFileMissing",
                    {"route", "@mono", "OUT", "--path-file", "@missing"},
                    2,
                    "--path-file: can not read "},
        FailureCase{
            "PathFileNotAPath", {"route", "@mono", "OUT", "--path-file", "@mono"}, 2, ": Line 1: "},
        FailureCase{"CommaDecimal", {"route", "@mono", "OUT", "--base", "1,5"}, 2, "--base"},
        FailureCase{"NotANumber", {"updown", "@mono", "OUT", "--diff", "abc"}, 2, "--diff"},
        FailureCase{"ShortCurve", {"manual", "@mono", "OUT", "--delays", "1,2"}, 2, "--delays"},
        FailureCase{
            "UnknownChannel", {"route", "@mono", "OUT", "--channel", "middle"}, 2, "--channel"},
        FailureCase{"UnreadableSource", {"route", "@missing", "OUT"}, 1, "Error: Can not load"},
        FailureCase{
            "UnreadableManualSource", {"manual", "@missing", "OUT"}, 1, "Error: Can not load"},
        FailureCase{"MissingChannel",
                    {"route", "@mono", "OUT", "--channel", "right"},
                    1,
                    "no right channel"},
        FailureCase{"SilentUpDown", {"updown", "@silent", "OUT"}, 1, "silent"},
        // Values without meaning are usage errors that name the valid range.
        FailureCase{"MinDistZero",
                    {"route", "@mono", "OUT", "--min-dist", "0"},
                    2,
                    "--min-dist: '0' is outside the valid range: greater than 0 cm"},
        FailureCase{"MinDistNegative",
                    {"route", "@mono", "OUT", "--fade", "--min-dist", "-5"},
                    2,
                    "greater than 0 cm"},
        FailureCase{"LevelAboveOne",
                    {"updown", "@mono", "OUT", "--levels",
                     "0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,"
                     "0.5,0.5,0.5,0.5,0.5,0.5,5"},
                    2,
                    "'5' is outside the valid range: each from 0 to 1"},
        FailureCase{"LevelBelowZero",
                    {"updown", "@mono", "OUT", "--levels", "-3,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"},
                    2,
                    "'-3' is outside the valid range: each from 0 to 1"},
        FailureCase{"EmptyManual", {"manual", "@empty", "OUT"}, 1, "empty"},
        // HOME holds no sound configuration here, so there is no output device; PortAudio's
        // reason follows the message.
        FailureCase{"NoDeviceToPlayOn",
                    {"route", "@mono", "OUT", "--play"},
                    1,
                    ": no output device to play on: Device unavailable\n"}),
    [](const ::testing::TestParamInfo<FailureCase>& p) { return p.param.pszName; });

// route and manual write a silent result as the window's Save does, sample for sample what the
// renderer gives; a one-sample source is no exception.
TEST_F(KirvaneRenderTest, RouteAndManualWriteSilentAndOneSampleResults)
{
    const std::vector<std::int16_t> silent(Frames, 0);
    const std::vector<std::int16_t> one = {1000};
    for (const std::vector<std::int16_t>* pSamples : {&silent, &one})
    {
        WriteWavFile(mono, 1, Rate, *pSamples);
        TWaveSound source;
        Fill(source, *pSamples);
        for (const char* pszCommand : {"route", "manual"})
        {
            SCOPED_TRACE(std::string(pszCommand) + ", " + std::to_string(pSamples->size()) +
                         " samples");
            std::filesystem::remove(out);
            const TWavFile wav = RunToFile({pszCommand, mono, out});
            Block left, right, delays(ManualPointCount);
            const TSampleBuffer expected =
                std::string(pszCommand) == "route"
                    ? RenderRouted(source, TRouteSettings(), TRoutedSettings(), left, right, delays)
                    : RenderManual(source, delays, left, right);
            ASSERT_EQ(wav.values.size(), 2 * pSamples->size());
            EXPECT_EQ(wav.values, Values(expected));
        }
    }
    // The manual pass copies the one sample to both channels: the file is not merely silent.
    EXPECT_EQ(ReadWavFile(out).values, (std::vector<std::int16_t>{1000, 1000}));
}

struct NamingCase
{
    const char* pszName;
    std::vector<std::string> args; // "@NAME" is the path of NAME.wav in the test folder
    const char* pszFile;           // the file the message is about
    const char* pszText;           // what follows "Error: " and that path
};

void PrintTo(const NamingCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class MessageNamingTest : public KirvaneRenderTest, public ::testing::WithParamInterface<NamingCase>
{
};

// stderr holds exactly one line, which names the file; the loads of both channels that manual,
// updown, mix and spectrum make do not repeat it. A result that is refused or cannot be played is
// named as OUT, or as SOURCE without OUT.
TEST_P(MessageNamingTest, NamesTheFileOnce)
{
    const NamingCase& c = GetParam();
    // 24 bits per sample under a damaged RIFF identifier: libsndfile does not recognise the
    // file, and the WAV reader finds its header but refuses the format.
    std::string wide = ReadFile(stereo).substr(0, 44);
    wide.replace(0, 4, "JUNK");
    wide[34] = 24;
    wide += std::string(60, '\1');
    std::ofstream(dir / "wide.wav", std::ios::binary) << wide;
    // Too short for the spectrum in 16 and in 8 bits, and 300 frames of two channels, which
    // leave no time step.
    WriteWavFile(dir / "short.wav", 1, Rate, std::vector<std::int16_t>(100, 700));
    std::ofstream(dir / "short8.wav", std::ios::binary)
        << WaveHeader(1, Rate, 8, 100) + std::string(100, '\x90');
    WriteWavFile(dir / "stereo300.wav", 2, Rate, std::vector<std::int16_t>(600, 700));
    WriteWavFile(dir / "silent.wav", 1, Rate, std::vector<std::int16_t>(Frames, 0));

    std::vector<std::string> args;
    for (const std::string& a : c.args)
    {
        // "@NAME:SETTINGS" keeps its settings after the path.
        const std::size_t iColon = a.find(':');
        args.push_back(a[0] != '@' ? (a == "OUT" ? out : a)
                       : iColon == std::string::npos
                           ? dir / (a.substr(1) + ".wav")
                           : dir / (a.substr(1, iColon - 1) + ".wav") + a.substr(iColon));
    }
    const TRunResult run = RunRender(args, dir);
    EXPECT_EQ(run.iExit, 1);
    std::string expected = std::string("Error: ") + c.pszText + "\n";
    expected.replace(expected.find('#'), 1, dir / (std::string(c.pszFile) + ".wav"));
    EXPECT_EQ(run.err, expected);
    EXPECT_FALSE(fs::exists(out));
}

INSTANTIATE_TEST_SUITE_P(
    Messages, MessageNamingTest,
    ::testing::Values(NamingCase{"RouteFormat",
                                 {"route", "@wide", "OUT"},
                                 "wide",
                                 "#: Unexpected kind of data - format is not supported!"},
                      NamingCase{"ManualFormat",
                                 {"manual", "@wide", "OUT"},
                                 "wide",
                                 "#: Unexpected kind of data - format is not supported!"},
                      // The reader adds the reason why the system would not open the file.
                      NamingCase{"UpDownMissing",
                                 {"updown", "@missing", "OUT"},
                                 "missing",
                                 "Can not load #: No such file or directory"},
                      NamingCase{"ManualMissing",
                                 {"manual", "@missing", "OUT"},
                                 "missing",
                                 "Can not load #: No such file or directory"},
                      NamingCase{"SpectrumFormat",
                                 {"spectrum", "@wide", "OUT"},
                                 "wide",
                                 "#: Unexpected kind of data - format is not supported!"},
                      NamingCase{"MixThirdSlot",
                                 {"mix", "OUT", "@mono", "@stereo:6", "@wide:3:invert", "@mono"},
                                 "wide",
                                 "#: Unexpected kind of data - format is not supported!"},
                      NamingCase{"MixMissingSlot",
                                 {"mix", "OUT", "@mono", "@missing"},
                                 "missing",
                                 "Can not load #: No such file or directory"},
                      NamingCase{"SpectrumShort",
                                 {"spectrum", "@short", "OUT"},
                                 "short",
                                 "#: Not enough data: 100 samples only."},
                      NamingCase{"SpectrumShortEightBits",
                                 {"spectrum", "@short8", "OUT"},
                                 "short8",
                                 "#: Not enough data: 100 samples only."},
                      NamingCase{"SpectrumWithoutSteps",
                                 {"spectrum", "@stereo300", "OUT"},
                                 "stereo300",
                                 "#: the 300 frames of two channels leave no time step to draw"},
                      NamingCase{"SilentUpDown",
                                 {"updown", "@silent", "OUT"},
                                 "out",
                                 "#: the result is empty or silent; nothing to write or play"},
                      NamingCase{"SilentUpDownToPlay",
                                 {"updown", "@silent", "--play"},
                                 "silent",
                                 "#: the result is empty or silent; nothing to write or play"},
                      NamingCase{"SilentMix",
                                 {"mix", "OUT", "@silent:6"},
                                 "out",
                                 "#: the result is empty or silent; nothing to write or play"},
                      // HOME holds no sound configuration here, so there is no output device.
                      NamingCase{"PlayWithoutDevice",
                                 {"route", "@mono", "--play"},
                                 "mono",
                                 "#: no output device to play on: Device unavailable"},
                      NamingCase{"PlayWithoutDeviceBesideOut",
                                 {"manual", "@stereo", "OUT", "--play"},
                                 "out",
                                 "#: no output device to play on: Device unavailable"},
                      // The system's reason follows the writers' "Can not create".
                      NamingCase{"RouteIntoAMissingFolder",
                                 {"route", "@mono", "@missing/out"},
                                 "missing/out",
                                 "Can not create #: No such file or directory"},
                      NamingCase{"ManualIntoAMissingFolder",
                                 {"manual", "@mono", "@missing/out"},
                                 "missing/out",
                                 "Can not create #: No such file or directory"},
                      NamingCase{"Wav24IntoAMissingFolder",
                                 {"mix", "@missing/out", "@mono", "--format", "wav24"},
                                 "missing/out",
                                 "Can not create #: No such file or directory"},
                      NamingCase{"SpectrumIntoAMissingFolder",
                                 {"spectrum", "@mono", "@missing/out"},
                                 "missing/out",
                                 "Can not create #: No such file or directory"}),
    [](const ::testing::TestParamInfo<NamingCase>& p) { return p.param.pszName; });

struct RefusalCase
{
    const char* pszName;
    std::vector<std::string> args; // "@NAME" is NAME.wav in the test folder, OUT the output
    const char* pszText;           // what follows "Error: ", with OUT's name for "#"
    bool bFullOutput;              // stdout is /dev/full; otherwise files stop at 500 bytes
};

void PrintTo(const RefusalCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class SystemRefusalTest : public KirvaneRenderTest,
                          public ::testing::WithParamInterface<RefusalCase>
{
};

// A write that the system refuses part-way ends the line with the system's reason, whichever
// writer met it and on whichever thread; the old file stays.
TEST_P(SystemRefusalTest, EndsTheLineWithTheSystemsReason)
{
    const RefusalCase& c = GetParam();
    const std::string target = dir / "out.snd";
    std::ofstream(target) << "old";
    std::vector<std::string> args;
    for (const std::string& a : c.args)
        args.push_back(a[0] == '@' ? dir / (a.substr(1) + ".wav") : a == "OUT" ? target : a);
    const TBeforeExec full = []
    {
        const int fd = ::open("/dev/full", O_WRONLY);
        if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0)
            ::_exit(126);
    };
    const TBeforeExec limited = []
    {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{500, 500};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    };
    const TRunResult run = RunRender(args, dir, c.bFullOutput ? full : limited);
    EXPECT_EQ(run.iExit, 1);
    std::string expected = std::string("Error: ") + c.pszText + "\n";
    if (const auto at = expected.find('#'); at != std::string::npos)
        expected.replace(at, 1, target);
    EXPECT_EQ(run.err, expected);
    EXPECT_EQ(ReadFile(target), "old");
}

INSTANTIATE_TEST_SUITE_P(
    Writers, SystemRefusalTest,
    ::testing::Values(
        // The route's frames go to the file from a thread of their own.
        RefusalCase{
            "RouteWave", {"route", "@mono", "OUT"}, "Can not write #: File too large", false},
        RefusalCase{
            "ManualWave", {"manual", "@stereo", "OUT"}, "Can not write #: File too large", false},
        RefusalCase{"UpDownFlac",
                    {"updown", "@stereo", "OUT", "--format", "flac"},
                    "Can not write #: File too large",
                    false},
        RefusalCase{"MixFloat",
                    {"mix", "OUT", "@mono", "--format", "float"},
                    "Can not write #: File too large",
                    false},
        RefusalCase{"SpectrumPicture",
                    {"spectrum", "@mono", "OUT"},
                    "Can not write #: File too large",
                    false},
        RefusalCase{"StandardOutput",
                    {"route", "@mono", "-"},
                    "Can not write standard output: No space left on device",
                    true}),
    [](const ::testing::TestParamInfo<RefusalCase>& p) { return p.param.pszName; });

// The system's reason as a user meets it most: a folder that is not the user's. Root passes
// every permission check, so the command gives up root first.
TEST_F(KirvaneRenderTest, AFolderNotOursToWriteInSaysPermissionDenied)
{
    const fs::path shut = dir.Path() / "shut";
    fs::create_directory(shut);
    ASSERT_EQ(::chmod(shut.c_str(), 0555), 0);
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    const std::string target = (shut / "out.wav").string();
    const TRunResult run = RunRender({"route", mono, target}, dir,
                                     []
                                     {
                                         if (::geteuid() == 0 && ::setuid(65534) != 0)
                                             ::_exit(126);
                                     });
    EXPECT_EQ(run.iExit, 1);
    EXPECT_EQ(run.err, "Error: Can not create " + target + ": Permission denied\n");
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(KirvaneRenderTest, HelpAndVersionExitZero)
{
    const TRunResult version = RunRender({"--version"}, dir);
    EXPECT_EQ(version.iExit, 0);
    EXPECT_EQ(version.out, "kirvane-render " KV_VERSION "\n");
    for (const char* pszCommand : {"route", "manual", "updown"})
    {
        const TRunResult help = RunRender({pszCommand, "--help"}, dir);
        EXPECT_EQ(help.iExit, 0) << pszCommand;
        EXPECT_NE(help.out.find("--play"), std::string::npos) << pszCommand;
    }
}

// The capturing device receives the bytes the file holds; without a file, the bytes the
// renderer gives.
TEST_F(KirvaneRenderTest, PlayHandsTheResultToTheDefaultDevice)
{
    MakeCapturingHome(dir);
    const std::string capture = dir / "capture.raw";

    TRunResult run = RunRender({"route", mono, out, "--play"}, dir);
    ASSERT_EQ(run.iExit, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const TWavFile wav = ReadWavFile(out);
    ASSERT_EQ(wav.values.size(), 2 * Frames);
    EXPECT_NE(ReadFile(capture).find(wav.data), std::string::npos);

    fs::remove(capture);
    run = RunRender({"updown", mono, "--play"}, dir);
    ASSERT_EQ(run.iExit, 0) << run.err;
    TWaveSound source;
    Fill(source, Channel(0));
    Block curve(UpDownPointCount);
    curve.Fill(UpDownInitialLevel);
    Block left, right;
    const double dPeak = RenderUpDown(source, curve, 1.5, left, right);
    const TSampleBuffer expected = PackUpDown(source, left, right, dPeak);
    ASSERT_TRUE(expected);
    EXPECT_NE(ReadFile(capture).find(
                  ValueBytes(expected.pData.get(), static_cast<std::size_t>(expected.iCount))),
              std::string::npos);
}

struct LibraryCase
{
    const char* pszName;
    std::vector<std::string> args; // "@mono", "@out", "@flac": the source and two results
    int iExit;
    std::vector<std::string> opened; // the run-time libraries the command opens, of those below
};

void PrintTo(const LibraryCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class RunTimeLibraryTest : public KirvaneRenderTest,
                           public ::testing::WithParamInterface<LibraryCase>
{
};

// A library that the core opens at run time is mapped by the commands that need it and by no
// other: playing opens PortAudio, a FLAC result libsndfile, and rendering never needs the SIMD
// library's shared object. The dynamic loader lists what it maps (LD_DEBUG=files).
TEST_P(RunTimeLibraryTest, IsOpenedOnlyByTheCommandsThatNeedIt)
{
    const LibraryCase& c = GetParam();
    std::vector<std::string> args;
    for (const std::string& a : c.args)
        args.push_back(a == "@mono"   ? mono
                       : a == "@out"  ? out
                       : a == "@flac" ? dir / "out.flac"
                                      : a);
    const TRunResult run = RunRender(args, dir, [] { ::setenv("LD_DEBUG", "files", 1); });
    EXPECT_EQ(run.iExit, c.iExit) << run.err;
    for (const char* pszSoname : {kHwySoname, kPortAudioSoname, kSndfileSoname})
    {
        const bool bExpected =
            std::find(c.opened.begin(), c.opened.end(), pszSoname) != c.opened.end();
        const bool bOpened =
            run.err.find("file=" + std::string(pszSoname) + " ") != std::string::npos;
        EXPECT_EQ(bOpened, bExpected) << pszSoname << "\n" << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, RunTimeLibraryTest,
    ::testing::Values(
        LibraryCase{"Help", {"--help"}, 0, {}},
        LibraryCase{"Spectrum", {"spectrum", "@mono", "@out"}, 0, {}},
        LibraryCase{"Route", {"route", "@mono", "@out"}, 0, {}},
        LibraryCase{"RouteToFlac", {"route", "@mono", "@flac"}, 0, {kSndfileSoname}},
        // HOME holds no sound configuration here, so the play fails after opening PortAudio.
        LibraryCase{"Play", {"route", "@mono", "--play"}, 1, {kPortAudioSoname}}),
    [](const ::testing::TestParamInfo<LibraryCase>& p) { return p.param.pszName; });
} // namespace
