// kirvane-render scene end to end: sound files and scene documents made here, the result read
// back from the written file and compared with the route command and with the core's scene.
#include "../sound/SoundFixtures.h"
#include "CliFixtures.h"

#include "sound/SoundFile.h"
#include "synthesis/Scene.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

namespace
{
using namespace kvcli;

// The shared sounds and the files compared with them use this rate.
// OneSourceAtFullScaleIsTheRouteCommandsResult writes its own sound at 8192 instead.
constexpr std::uint32_t Rate = 22050;

// GoogleTest builds a new fixture for each test, so each one starts with its own folder and
// freshly written sounds, and nothing a test writes there reaches the next.
class SceneCliTest : public ::testing::Test
{
protected:
    TTempDir dir;

    void SetUp() override
    {
        // The tones differ in length (9000, 7000 and 8000 samples a channel), so a scene that
        // combines them has sources ending at different times.
        WriteWavFile(dir / "tone.wav", 1, Rate, Tone(9000, Rate, 440, 14000));
        WriteWavFile(dir / "low.wav", 1, Rate, Tone(7000, Rate, 110, 20000));
        // The two channels differ in pitch and level, so taking the wrong one changes the result.
        WriteWavFile(dir / "stereo.wav", 2, Rate,
                     Interleave(Tone(8000, Rate, 660, 9000), Tone(8000, Rate, 880, 12000)));
        // Nothing but zeros: the input for the Silence failure case.
        WriteWavFile(dir / "silent.wav", 1, Rate, std::vector<std::int16_t>(500, 0));
        // This folder has to exist before Scene() is called, because an ofstream does not create
        // missing folders.
        fs::create_directory(dir / "scenes");
    }

    // A scene document in the folder "scenes", whose sound names are relative to it.
    std::string Scene(const std::string& name, const std::string& text) const
    {
        const std::string path = dir / ("scenes/" + name);
        // The stream is a temporary that closes at the end of this statement, so the whole text is
        // in the file before the path is returned to a caller that starts the command.
        std::ofstream(path) << text;
        return path;
    }

    // A line, a circle and the manual delays, with gains and an inversion; relative names.
    std::string ThreeSources() const
    {
        // Between them the sources use a mono file, one chosen channel of a stereo file, and a
        // stereo file with no channel given. The second has no name. The manual motion lists 32
        // delays, 0 to 31.
        return Scene("three.json", R"({"sources": [
            {"name": "car", "sound": "../tone.wav",
             "motion": {"type": "line", "from": [-4, 1], "to": [3, 2]}, "fade": true},
            {"sound": "../stereo.wav", "channel": "right",
             "motion": {"type": "circle", "centre": [0, 1], "start": [1.5, 1], "rpm": 45},
             "direction": true, "gain_db": -6, "invert": true},
            {"name": "bell", "sound": "../stereo.wav", "gain_db": -10,
             "motion": {"type": "manual", "delays": [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                        13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30,
                        31]}}
        ]})");
    }
};

TEST_F(SceneCliTest, OneSourceAtFullScaleIsTheRouteCommandsResult)
{
    // The receivers both on the source, which stays put: the route reproduces the sound, whose
    // peak is 32767, and the mixer's scale to full scale is then exactly 1. 8192 samples a second
    // keep every sample's time exact.
    std::vector<std::int16_t> samples = Tone(5000, 8192, 300, 20000);
    // The tone's amplitude is 20000, so these two samples alone set the peak. The negative one
    // stops at -32767, because -32768 would raise the peak magnitude to 32768 and the scale would
    // no longer be exactly 1.
    samples[1234] = 32767;
    samples[2345] = -32767;
    WriteWavFile(dir / "full.wav", 1, 8192, samples);
    // Motion and base must stay equal to the --line and --base values given to route below, or the
    // two files differ for a reason that has nothing to do with the scene command.
    const std::string scene = Scene("one.json", R"({"sources": [{"sound": "../full.wav",
        "motion": {"type": "line", "from": [0, 0], "to": [0, 0]}, "base": 0}]})");
    const TRunResult route = RunRender(
        {"route", dir / "full.wav", dir / "route.wav", "--line", "0,0,0,0", "--base", "0"}, dir);
    ASSERT_EQ(route.iExit, 0) << route.err;
    const TRunResult run = RunRender({"scene", scene, dir / "scene.wav"}, dir);
    ASSERT_EQ(run.iExit, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Both receivers hear the sound itself.
    std::vector<std::int16_t> both;
    // Each mono sample becomes a frame of two equal values: a, b turns into a, a, b, b, so 5000
    // samples give 10000 values.
    for (std::int16_t iSample : samples)
        both.insert(both.end(), {iSample, iSample});
    // This ties the route's file to known values first. The next check compares whole files,
    // headers included, and so carries that result over to the scene command.
    EXPECT_EQ(ReadWavFile(dir / "route.wav").values, both);
    EXPECT_EQ(ReadFile(dir / "scene.wav"), ReadFile(dir / "route.wav"));
}

TEST_F(SceneCliTest, ThreeSourcesAreTheCoresSceneInEveryFormat)
{
    const std::string scene = ThreeSources();
    // The expected sum is computed in this process from the same document, so the test shows that
    // the command passes on the core's result, not that the core's numbers are right.
    const TSceneResult expected = RenderScene(ReadSceneFile(scene));
    ASSERT_TRUE(expected.buffer);

    const TRunResult run = RunRender({"scene", scene, dir / "out.wav"}, dir);
    ASSERT_EQ(run.iExit, 0) << run.err;
    const TWavFile wav = ReadWavFile(dir / "out.wav");
    ASSERT_TRUE(wav.bValid);
    EXPECT_EQ(wav.iChannels, 2);
    EXPECT_EQ(wav.iRate, Rate);
    // iCount is the number of single 16-bit values, not of frames, as it is set against the size
    // of the interleaved values read back.
    EXPECT_EQ(
        ValueBytes(wav.values.data(), wav.values.size()),
        ValueBytes(expected.buffer.pData.get(), static_cast<std::size_t>(expected.buffer.iCount)));

    // The wide formats write the sum's values before their truncation, at the mixer's scale.
    for (const char* pszFormat : {"wav24", "float"})
    {
        const std::string out = dir / (std::string("wide-") + pszFormat + ".wav");
        const TRunResult wide = RunRender({"scene", scene, out, "--format", pszFormat}, dir);
        ASSERT_EQ(wide.iExit, 0) << wide.err;
        TSoundFileFormat eFormat = sfWav16;
        // The format is looked up by the same name that --format received, so command and
        // reference can not drift apart. The sfWav16 above is only a starting value.
        ASSERT_TRUE(ParseSoundFileFormat(pszFormat, eFormat));
        // These pointers only borrow the data of expected, in the order left, right, which is the
        // channel order in the file.
        const double* apChannels[] = {expected.left.Data(), expected.right.Data()};
        // Collects whatever the writer reports. The front() in the message below is evaluated only
        // when the check fails, that is, when there is an event to show.
        kvtest::TScriptedPrompts prompts;
        const std::string reference = dir / (std::string("reference-") + pszFormat + ".wav");
        ASSERT_TRUE(WriteWideWave(reference, eFormat, apChannels, 2, expected.left.GetSize(),
                                  expected.dFactor, static_cast<std::int32_t>(Rate), prompts));
        // The reference is the test's own file: nothing may be said of it.
        EXPECT_TRUE(prompts.m_Events.empty()) << prompts.m_Events.front();
        // The two files are written at different moments, so a time stored in one would differ
        // from the other's without any difference in the sound.
        EXPECT_EQ(WithoutPeakTime(ReadFile(out)), WithoutPeakTime(ReadFile(reference)))
            << pszFormat;
    }
}

TEST_F(SceneCliTest, PlayHandsTheSumToTheDefaultDevice)
{
    // This has to come before the command runs, as the played data is looked for in capture.raw in
    // this folder.
    MakeCapturingHome(dir);
    const std::string scene = ThreeSources();
    const TRunResult run = RunRender({"scene", scene, "--play"}, dir);
    ASSERT_EQ(run.iExit, 0) << run.err;
    const TSceneResult expected = RenderScene(ReadSceneFile(scene));
    ASSERT_TRUE(expected.buffer);
    // The sum must appear as one unbroken run of bytes. A search is used instead of equality, so
    // other data before or after it in the capture does not matter.
    EXPECT_NE(ReadFile(dir / "capture.raw")
                  .find(ValueBytes(expected.buffer.pData.get(),
                                   static_cast<std::size_t>(expected.buffer.iCount))),
              std::string::npos);
}

// Only the form of the result is checked, so the example may be changed freely as long as it still
// renders to a valid stereo file.
TEST_F(SceneCliTest, TheExampleSceneRenders)
{
    const TRunResult run = RunRender({"scene", KV_EXAMPLE_SCENE, dir / "out.wav"}, dir);
    ASSERT_EQ(run.iExit, 0) << run.err;
    const TWavFile wav = ReadWavFile(dir / "out.wav");
    EXPECT_TRUE(wav.bValid);
    EXPECT_EQ(wav.iChannels, 2);
}

TEST_F(SceneCliTest, ASceneOnStandardInputFindsItsSoundsFromTheWorkingFolder)
{
    // If the command ends before reading all of its input, writing to the pipe would otherwise
    // kill the test process. Ignored, the signal becomes an ordinary write error.
    std::signal(SIGPIPE, SIG_IGN);
    // The same scene with its sounds named absolutely, written to standard output.
    const std::string text = R"({"sources": [{"sound": ")" + dir / "tone.wav" +
                             R"(", "motion": {"type": "circle"}, "gain_db": -3},
        {"sound": ")" + dir / "low.wav" +
                             R"(", "invert": true}]})";
    // Absolute names mean the same whether the document comes from the folder "scenes" or from a
    // pipe, so both runs read the same sounds and their output can be compared.
    const std::string scene = Scene("absolute.json", text);
    ASSERT_EQ(RunRender({"scene", scene, dir / "file.wav"}, dir).iExit, 0);
    const TRunResult run = RunRenderOnPipes({"scene", "-", "-"}, dir, text);
    ASSERT_EQ(run.iExit, 0) << run.err;
    // Standard output has to hold the sound file and nothing else; a single stray message there
    // would break the equality.
    EXPECT_EQ(run.out, ReadFile(dir / "file.wav"));
}

TEST_F(SceneCliTest, TheBarShowsOnATerminalAndIsClearedAtTheEnd)
{
    // Long enough for the bar to report: several of its 65,536-frame steps per source.
    WriteWavFile(dir / "long.wav", 1, Rate, Tone(200000, Rate, 300, 10000));
    // 200000 frames are a little over three steps of 65,536, and two sources double the work.
    const std::string scene = Scene("long.json", R"({"sources": [{"sound": "../long.wav"},
        {"sound": "../long.wav", "motion": {"type": "circle"}}]})");
    const TRunResult run = RunRenderOnTerminal({"scene", scene, dir / "out.wav"}, dir);
    ASSERT_EQ(run.iExit, 0) << run.out;
    EXPECT_NE(run.out.find("\rscene ["), std::string::npos) << run.out;
    // The last four characters are a carriage return and the terminal sequence ESC [ K, which
    // erases from the cursor to the end of the line, so no part of the bar stays visible.
    EXPECT_EQ(run.out.substr(run.out.size() - 4), "\r\033[K");
    EXPECT_TRUE(ReadWavFile(dir / "out.wav").bValid);
}

// What goes wrong: the message on stderr, the exit code, and no file written.
struct TFailureCase
{
    // Becomes the last part of the test's name, so it must be unique in the list and made of
    // letters and digits.
    const char* pszName;
    const char* pszScene;           // the document in "scenes/bad.json"; null: no such file
    std::vector<std::string> extra; // after SCENE; OUT is dir/out.wav unless this starts with "-"
    // With 2, a usage error, pszError is compared only with the beginning of stderr; with 1 it has
    // to match all of it.
    int iExit;
    const char* pszError; // the whole of stderr, {scene} for the document's path and {dir} for
                          // the test folder
};

class SceneCliFailureTest : public SceneCliTest, public ::testing::WithParamInterface<TFailureCase>
{
};

TEST_P(SceneCliFailureTest, SaysWhyAndWritesNothing)
{
    const TFailureCase& param = GetParam();
    const std::string scene =
        param.pszScene ? Scene("bad.json", param.pszScene) : dir / "scenes/none.json";
    std::vector<std::string> args = {"scene", scene};
    // An option as first extra argument leaves OUT away, which is how NeitherOutNorPlay comes to
    // have no output at all. The test for an empty list must come first, since extra[0] needs an
    // element.
    if (param.extra.empty() || param.extra[0][0] != '-')
        args.push_back(dir / "out.wav");
    args.insert(args.end(), param.extra.begin(), param.extra.end());
    const TRunResult run = RunRender(args, dir);
    EXPECT_EQ(run.iExit, param.iExit);
    std::string expected = param.pszError;
    // Replaces each placeholder until none is found, so a value must not contain its own key or
    // the loop would not end. For NoSceneFile, "{dir}/scenes/none.json" becomes the full path of
    // the absent document.
    for (const auto& [key, value] :
         {std::pair<std::string, std::string>{"{scene}", scene}, {"{dir}", dir.Path().string()}})
        for (std::size_t iAt; (iAt = expected.find(key)) != std::string::npos;)
            expected.replace(iAt, key.size(), value);
    if (param.iExit == 2)
        EXPECT_EQ(run.err.substr(0, expected.size()), expected) << run.err;
    else
        EXPECT_EQ(run.err, expected);
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
}

// Positions in the messages count from 1. In NotJson the second line has two spaces, a brace,
// "sound" in quotes, a colon and a space, which fill 12 columns, so the first dot is column 13.
// MissingSoundFile expects "scenes/../gone.wav" because the name is joined to the document's
// folder as it stands. The parser's own wording is part of the expected text, so a change there
// shows up here.
INSTANTIATE_TEST_SUITE_P(
    Failures, SceneCliFailureTest,
    ::testing::Values(
        TFailureCase{"NeitherOutNorPlay",
                     R"({"sources": [{"sound": "../tone.wav"}]})",
                     {"--format=wav24"},
                     2,
                     "give OUT.wav, --play or both\nRun with --help"},
        TFailureCase{"UnknownOption",
                     R"({"sources": [{"sound": "../tone.wav"}]})",
                     {"--rpm", "3"},
                     2,
                     "The following argument was not expected: --rpm"},
        TFailureCase{"NoSceneFile",
                     nullptr,
                     {},
                     1,
                     "Error: Can not read {dir}/scenes/none.json: No such file or directory\n"},
        TFailureCase{"NotJson",
                     "{\"sources\": [\n  {\"sound\": ../tone.wav}]}",
                     {},
                     1,
                     "Error: {scene}: parse error at line 2, column 13: syntax error while "
                     "parsing value - invalid literal; last read: '\"sound\": .'\n"},
        TFailureCase{"UnknownField",
                     R"({"sources": [{"sound": "../tone.wav"}, {"sound": "../tone.wav",
                         "name": "b", "gain": -3}]})",
                     {},
                     1,
                     "Error: {scene}: source 2 (\"b\"): gain: is not a field here (the fields "
                     "are name, sound, channel, motion, base, min_dist, fade, direction, angle, "
                     "gain_db, invert)\n"},
        TFailureCase{"MissingSoundFile",
                     R"({"sources": [{"sound": "../tone.wav"}, {"name": "b",
                         "sound": "../gone.wav"}]})",
                     {},
                     1,
                     "Error: {scene}: source 2 (\"b\"): sound: Can not load "
                     "{dir}/scenes/../gone.wav: No such file or directory\n"},
        TFailureCase{
            "Silence",
            R"({"sources": [{"sound": "../silent.wav"}]})",
            {},
            1,
            "Error: {dir}/out.wav: the result is empty or silent; nothing to write or play\n"}),
    [](const auto& test) { return std::string(test.param.pszName); });
} // namespace
