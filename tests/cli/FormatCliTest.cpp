// kirvane-render's output formats and sources beyond 16-bit WAV, end to end: each command's
// result in every --format against its 16-bit WAV, and a FLAC source against the same WAV one.
#include "CliFixtures.h"
#include "SoundFileFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
using namespace kvcli;
using kvtest::ReadSoundFile;
using kvtest::TSoundFileContent;
using kvtest::WriteSoundFile;

// Runs the built kirvane-render as a child process on short tones and judges it by its exit code,
// its stderr and the files it leaves. A fixture writes one mono and one stereo source into a
// temporary folder of its own for each test, and the parameter rows are turned into argument lists
// by the Args methods. No expected samples are stored: a result is compared with that of another
// run, made first in the same folder, such as the 16-bit WAV of the same command or the same
// output with its format named outright. The failure tests look for the exit code and the wording
// of the message instead.
constexpr std::uint32_t Rate = 22050;
constexpr std::size_t Frames = 8000;

// The two channels differ in pitch and level, so a result that swapped or mixed them up would not
// compare equal by chance.
std::vector<std::int16_t> Stereo()
{
    return Interleave(Tone(Frames, Rate, 440, 9000), Tone(Frames, Rate, 170, 7000));
}

class FormatCliTest : public ::testing::Test
{
protected:
    // Must stay declared before mono and stereo: members are initialised in order of declaration,
    // and both paths are built from this folder.
    TTempDir dir;
    std::string mono = dir / "mono.wav";
    std::string stereo = dir / "stereo.wav";

    FormatCliTest()
    {
        WriteWavFile(mono, 1, Rate, Tone(Frames, Rate, 300, 12000));
        WriteWavFile(stereo, 2, Rate, Stereo());
    }

    // For runs that must succeed without a word on stderr. A failed ASSERT here leaves only this
    // method and the calling test goes on, so callers check the file they read next. The folder
    // also serves as HOME, and each run overwrites stdout.txt and stderr.txt in it.
    void Run(const std::vector<std::string>& args)
    {
        const TRunResult run = RunRender(args, dir);
        ASSERT_EQ(run.iExit, 0) << run.err;
        EXPECT_EQ(run.err, "");
    }
};

struct TCommandCase
{
    const char* m_pszName;
    // The command line before OUT is inserted at m_iOutAt ("{mono}", "{stereo}" are the sources).
    std::vector<std::string> m_Args;
    // An index into m_Args. Filling in the sources changes the text of arguments but not their
    // number, so the index still holds afterwards.
    std::size_t m_iOutAt;
};

// GoogleTest finds this by argument-dependent lookup and shows the row's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const TCommandCase& row, std::ostream* pOut)
{
    *pOut << row.m_pszName;
}

class OutputFormatTest : public FormatCliTest, public ::testing::WithParamInterface<TCommandCase>
{
protected:
    std::vector<std::string> Args(const std::string& out, const std::string& format)
    {
        std::vector<std::string> args;
        // Taken by value, because the placeholder is replaced in place and the row is used again
        // for each format. Only the placeholder goes: "{mono}:6" becomes the path followed by
        // ":6".
        for (std::string arg : GetParam().m_Args)
        {
            for (const auto& [pszName, path] : {std::pair{"{mono}", mono}, {"{stereo}", stereo}})
                if (const auto at = arg.find(pszName); at != std::string::npos)
                    arg.replace(at, std::string(pszName).size(), path);
            args.push_back(arg);
        }
        args.insert(args.begin() + static_cast<std::ptrdiff_t>(GetParam().m_iOutAt), out);
        args.insert(args.end(), {"--format", format});
        return args;
    }
};

// Whether x, a value before truncation, truncates toward zero to the 16-bit sample v; tol
// allows for the resolution of the format that holds x.
bool TruncatesTo(double x, std::int16_t v, double tol)
{
    // Truncation moves toward zero, so the dropped part has the sign of x: 5.7 gives 5 and d =
    // 0.7, -5.7 gives -5 and d = -0.7. The tolerance widens both ends, so that 5 stored as 4.999
    // still matches 5.
    const double d = x - v;
    return x >= 0 ? d > -tol && d < 1 + tol : d < tol && d > -1 - tol;
}

TEST_P(OutputFormatTest, EveryFormatHoldsTheResultOfTheSixteenBitFile)
{
    const std::string wav16 = dir / "out16.wav";
    Run(Args(wav16, "wav16"));
    const TWavFile reference = ReadWavFile(wav16);
    ASSERT_TRUE(reference.bValid);
    const std::vector<std::int16_t>& v16 = reference.values;

    // FLAC: the same 16-bit samples, losslessly.
    const std::string flac = dir / "out.flac";
    Run(Args(flac, "flac"));
    TSoundFileContent content;
    ASSERT_TRUE(ReadSoundFile(flac, content));
    EXPECT_EQ(content.m_Info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    EXPECT_EQ(content.m_Info.channels, reference.iChannels);
    EXPECT_EQ(content.m_Info.samplerate, static_cast<int>(Rate));
    std::vector<std::int16_t> flacValues;
    // The samples are read left-justified in 32 bits, so 100 arrives as 6553600 and the shift by
    // 16 brings it back.
    for (int v : content.m_Ints)
        flacValues.push_back(static_cast<std::int16_t>(v >> 16));
    EXPECT_EQ(flacValues, v16);

    // wav24 and float: the values before truncation, 32767 at full scale. Truncating them gives
    // the 16-bit samples, and they carry the fraction the 16-bit file dropped.
    struct TWide
    {
        const char* m_pszFormat;
        int m_iSfFormat;
        // In 16-bit sample steps. A 24-bit file resolves 1/256 of a step. Rounding to a float just
        // below 1.0 moves it by up to 2^-25, which is about 0.00098 after the scaling by 32767 and
        // so just within 1e-3.
        double m_dTolerance;
    };
    for (const TWide& wide : {TWide{"wav24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1.0 / 256},
                              TWide{"float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1e-3}})
    {
        const std::string path = dir / (std::string("out-") + wide.m_pszFormat + ".wav");
        Run(Args(path, wide.m_pszFormat));
        ASSERT_TRUE(ReadSoundFile(path, content)) << wide.m_pszFormat;
        EXPECT_EQ(content.m_Info.format, wide.m_iSfFormat);
        EXPECT_EQ(content.m_Info.channels, reference.iChannels);
        // Fatal, since the loop below indexes both vectors by the length of v16.
        ASSERT_EQ(content.m_Ints.size(), v16.size());
        std::size_t iMismatched = 0, iFractional = 0;
        double dPeak = 0;
        for (std::size_t i = 0; i < v16.size(); ++i)
        {
            // A float file holds value / 32767; a 24-bit one value * 256, left-justified in 32
            // bits as read.
            const double x = (wide.m_iSfFormat & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT
                                 ? content.m_Doubles[i] * 32767
                                 : (content.m_Ints[i] / 256) / 256.0;
            iMismatched += !TruncatesTo(x, v16[i], wide.m_dTolerance);
            iFractional += std::abs(x - std::trunc(x)) > 0.05;
            dPeak = std::max(dPeak, std::abs(x));
        }
        EXPECT_EQ(iMismatched, 0u) << wide.m_pszFormat;
        // Without this a wide file holding samples already truncated would pass, because a whole
        // number truncates to itself.
        EXPECT_GT(iFractional, v16.size() / 4) << wide.m_pszFormat;
        // The margin is about 0.03 of a step, for rounding only; a value of -32768 would fail.
        EXPECT_LE(dPeak, 32767 * (1 + 1e-6)) << wide.m_pszFormat;
    }
}

// mix takes OUT ahead of its sources, hence its index 1; the other commands take it after their
// one source. The row names become part of the test names, so they must be unique and hold only
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Commands, OutputFormatTest,
    ::testing::Values(TCommandCase{"Route", {"route", "{mono}"}, 2},
                      // Delays of a fraction of a sample, so that the values have fractions.
                      TCommandCase{"Manual",
                                   {"manual", "{stereo}", "--delays",
                                    "0.3,0.7,1.1,1.5,1.9,2.3,2.7,3.1,3.5,3.9,4.3,4.7,5.1,5.5,5.9,"
                                    "6.3,6.7,7.1,7.5,7.9,8.3,8.7,9.1,9.5,9.9,10.3,10.7,11.1,11.5,"
                                    "11.9,12.3,12.7"},
                                   2},
                      TCommandCase{"UpDownMono", {"updown", "{mono}"}, 2},
                      TCommandCase{"UpDownStereo", {"updown", "{stereo}"}, 2},
                      TCommandCase{"Mix", {"mix", "{mono}:6", "{stereo}:0:invert"}, 1}),
    [](const auto& testCase) { return std::string(testCase.param.m_pszName); });

TEST_F(FormatCliTest, AFlacSourceRendersAsTheSameWaveSourceDoes)
{
    std::vector<int> ints;
    // Multiplying by 65536 left-justifies the sample in 32 bits, and even -32768 still fits an
    // int.
    for (std::int16_t v : Stereo())
        ints.push_back(v * 65536);
    const std::string flac = dir / "stereo.flac";
    ASSERT_TRUE(WriteSoundFile(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, Rate, ints));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"route", "--channel", "right"},
          std::vector<std::string>{"manual"}, std::vector<std::string>{"updown"}})
    {
        const std::string fromWave = dir / "from-wave.wav";
        const std::string fromFlac = dir / "from-flac.wav";
        std::vector<std::string> waveArgs = {args[0], stereo, fromWave};
        std::vector<std::string> flacArgs = {args[0], flac, fromFlac};
        // The first entry of args is the command and the rest are options, which go behind OUT:
        // route SOURCE OUT --channel right.
        waveArgs.insert(waveArgs.end(), args.begin() + 1, args.end());
        flacArgs.insert(flacArgs.end(), args.begin() + 1, args.end());
        Run(waveArgs);
        Run(flacArgs);
        EXPECT_EQ(ReadFile(fromFlac), ReadFile(fromWave)) << args[0];
    }
}

// A row with a null m_pszWritten needs a non-null m_pszFormat, because the test builds the
// expected message from it.
struct TExtensionCase
{
    const char* m_pszName;
    const char* m_pszCommand; // "route" (SOURCE OUT) or "mix" (OUT SLOT)
    const char* m_pszOut;     // OUT's name in the test folder
    const char* m_pszFormat;  // --format, or null for none
    const char* m_pszWritten; // the format written, or null for a usage error
};

void PrintTo(const TExtensionCase& row, std::ostream* pOut)
{
    *pOut << row.m_pszName;
}

class OutExtensionTest : public FormatCliTest, public ::testing::WithParamInterface<TExtensionCase>
{
protected:
    std::vector<std::string> Args(const std::string& out, const char* pszFormat) const
    {
        std::vector<std::string> args = {GetParam().m_pszCommand, mono, out};
        // Turns "mix SOURCE OUT" into the order mix expects, "mix OUT SLOT".
        if (args[0] == "mix")
            std::swap(args[1], args[2]);
        if (pszFormat != nullptr)
            args.insert(args.end(), {"--format", pszFormat});
        return args;
    }
};

// Without --format OUT's extension picks FLAC or WAV; a --format that contradicts it is a usage
// error that names both, and nothing is written.
TEST_P(OutExtensionTest, PicksTheFormatOrRefusesAContradiction)
{
    const TExtensionCase& row = GetParam();
    const std::string out = dir / row.m_pszOut;
    // Needed for the row whose OUT lies in a subfolder; for the others the folder exists already
    // and the call does nothing.
    fs::create_directories(fs::path(out).parent_path());
    const TRunResult run = RunRender(Args(out, row.m_pszFormat), dir);
    if (row.m_pszWritten == nullptr)
    {
        EXPECT_EQ(run.iExit, 2);
        EXPECT_NE(run.err.find(std::string("--format ") + row.m_pszFormat), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("OUT " + out), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(out));
        return;
    }
    ASSERT_EQ(run.iExit, 0) << run.err;
    // This extension stands for neither FLAC nor WAV, so it contradicts none of the formats asked
    // for here.
    const std::string reference = dir / "reference.out";
    Run(Args(reference, row.m_pszWritten));
    // Whole files are compared, which works for flac, wav16 and wav24. A row that writes float
    // would need WithoutPeakTime on both sides, as its PEAK chunk holds the time of writing.
    EXPECT_TRUE(ReadFile(out) == ReadFile(reference));
}

INSTANTIATE_TEST_SUITE_P(
    Names, OutExtensionTest,
    ::testing::Values(TExtensionCase{"Flac", "route", "out.flac", nullptr, "flac"},
                      TExtensionCase{"FlacInCapitals", "mix", "OUT.FLAC", nullptr, "flac"},
                      TExtensionCase{"WaveInMixedCase", "route", "out.Wav", nullptr, "wav16"},
                      TExtensionCase{"AnyOtherName", "route", "out.snd", nullptr, "wav16"},
                      TExtensionCase{"InAFolderNamedFlac", "route", "take.flac/out", nullptr,
                                     "wav16"},
                      TExtensionCase{"Wav24AsWave", "route", "out.wav", "wav24", "wav24"},
                      TExtensionCase{"FlacAsFlac", "mix", "out.flac", "flac", "flac"},
                      TExtensionCase{"FlacAsWave", "route", "out.wav", "flac", nullptr},
                      TExtensionCase{"Wav16AsFlac", "route", "out.flac", "wav16", nullptr},
                      TExtensionCase{"FloatAsFlac", "mix", "out.Flac", "float", nullptr}),
    [](const auto& testCase) { return std::string(testCase.param.m_pszName); });

TEST_F(FormatCliTest, AnUnknownFormatIsAUsageErrorAndACutFlacSourceIsNamed)
{
    TRunResult run = RunRender({"route", mono, dir / "out.mp3", "--format", "mp3"}, dir);
    EXPECT_EQ(run.iExit, 2);
    EXPECT_NE(run.err.find("--format"), std::string::npos) << run.err;

    std::vector<int> ints(30000);
    for (std::size_t i = 0; i < ints.size(); ++i)
        ints[i] = static_cast<int>((i * 7919) % 60000) * 65536 - 30000 * 65536;
    const std::string whole = dir / "whole.flac";
    ASSERT_TRUE(WriteSoundFile(whole, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, Rate, ints));
    const std::string bytes = ReadFile(whole);
    const std::string cut = dir / "cut.flac";
    {
        // The inner block closes the stream, so the bytes are on disk before the command opens the
        // file.
        std::ofstream file(cut, std::ios::binary);
        file << bytes.substr(0, bytes.size() / 2);
    }
    run = RunRender({"route", cut, dir / "out.wav"}, dir);
    EXPECT_EQ(run.iExit, 1);
    // rfind from position 0 can match only at the very start, so 0 means that stderr begins with
    // this text.
    EXPECT_EQ(run.err.rfind("Error: Can not load " + cut + ": the file is damaged or cut short", 0),
              0u)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
}

// The MPEG decoder's own warnings about a cut file ("Warning: Xing stream size off ...") do not
// reach stderr: the one Error line does, at whatever point the file is cut.
TEST_F(FormatCliTest, ACutMp3SourceGivesTheErrorLineAlone)
{
    std::vector<double> values(3 * Rate);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = 0.4 * std::sin(2 * 3.141592653589793 * 440.0 * static_cast<double>(i) / Rate);
    const std::string whole = dir / "whole.mp3";
    ASSERT_TRUE(kvtest::WriteFloatSoundFile(whole, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 1,
                                            Rate, values));
    const std::string bytes = ReadFile(whole);
    // Both cuts are written to the same name; opening the stream truncates what the previous turn
    // left.
    for (const std::size_t iKept : {bytes.size() / 2, std::size_t{600}})
    {
        const std::string cut = dir / "cut.mp3";
        {
            std::ofstream file(cut, std::ios::binary);
            file << bytes.substr(0, iKept);
        }
        const TRunResult run = RunRender({"route", cut, dir / "out.wav"}, dir);
        EXPECT_EQ(run.iExit, 1) << iKept;
        EXPECT_EQ(run.err.rfind("Error: Can not load " + cut, 0), 0u) << run.err;
        // Together with the check of the beginning this leaves room for the Error line only: a
        // warning ahead of it would spoil the prefix, and one after it would add a newline.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

} // namespace
