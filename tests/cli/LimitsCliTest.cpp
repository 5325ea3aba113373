// kirvane-render at its limits: sources too large for the memory it may use (an address-space
// limit set in the child), and the progress bar it draws on a terminal.
#include "CliFixtures.h"

#include <gtest/gtest.h>

#include <cstdint>

#include <ostream>
#include <string>
#include <vector>

namespace
{
using namespace kvcli;

// Far above what the program itself maps, far below what the large sources ask for.
constexpr std::size_t MemoryLimit = std::size_t{1000} << 20;

struct MemoryCase
{
    const char* pszName;
    // "@huge", "@large", "@larger", "@small" are the sources, OUT the output.
    std::vector<std::string> args;
    const char* pszDoing; // what "Error: not enough memory to " is followed by
};

void PrintTo(const MemoryCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class OutOfMemoryTest : public ::testing::TestWithParam<MemoryCase>
{
protected:
    static void SetUpTestSuite()
    {
        const TTempDir& dir = Dir();
        WriteWavFile(dir / "small.wav", 1, 44100, {1000, -1000, 500});
        // 2,000,000,000 bytes of 16-bit mono: the 2 GB of samples alone do not fit.
        WriteSparseWave(dir / "huge.wav", 1, 16, 2000000000, std::string(64, '\x10'));
        // 100,000,000 bytes of 8-bit mono: 200 MB of samples load, but the result blocks in
        // doubles (800 MB each) and the spectrum's store do not.
        WriteSparseWave(dir / "large.wav", 1, 8, 100000000, std::string(4096, '\x90'));
        // 350,000,000 bytes of 8-bit mono: the commands keep no blocks of doubles, so only a
        // 16-bit result of 700 MB (mono) or 1.4 GB (stereo) beside the 700 MB source is too much
        // for them.
        WriteSparseWave(dir / "larger.wav", 1, 8, 350000000, std::string(4096, '\x90'));
    }

    // Shared by the cases, removed when the program ends.
    static const TTempDir& Dir()
    {
        static const TTempDir dir;
        return dir;
    }
};

// Each command says what it was doing and exits 1 instead of aborting, and writes nothing.
TEST_P(OutOfMemoryTest, NamesWhatItWasDoingAndWritesNothing)
{
    const MemoryCase& c = GetParam();
    const TTempDir& dir = Dir();
    const std::string out = dir / (std::string(c.pszName) + ".out");
    std::vector<std::string> args;
    std::string doing = c.pszDoing;
    for (const std::string& a : c.args)
        args.push_back(a[0] == '@' ? dir / (a.substr(1) + ".wav") : a == "OUT" ? out : a);
    for (const char* pszSource : {"huge", "large"})
    {
        const std::size_t iAt = doing.find(std::string("@") + pszSource);
        if (iAt != std::string::npos)
            doing.replace(iAt, std::string(pszSource).size() + 1,
                          dir / (std::string(pszSource) + ".wav"));
    }

    const TRunResult run = RunRender(args, dir, LimitMemory(MemoryLimit));
    EXPECT_EQ(run.iExit, 1) << run.err;
    EXPECT_EQ(run.err, "Error: not enough memory to " + doing + "\n");
    EXPECT_FALSE(fs::exists(out));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, OutOfMemoryTest,
    ::testing::Values(MemoryCase{"RouteLoad", {"route", "@huge", "OUT"}, "load @huge"},
                      MemoryCase{"ManualLoad", {"manual", "@huge", "OUT"}, "load @huge"},
                      MemoryCase{"UpDownLoad", {"updown", "@huge", "OUT"}, "load @huge"},
                      MemoryCase{"SpectrumLoad", {"spectrum", "@huge", "OUT"}, "load @huge"},
                      MemoryCase{"MixLoad", {"mix", "OUT", "@small", "@huge"}, "load @huge"},
                      MemoryCase{"RouteRender", {"route", "@larger", "OUT"}, "render the result"},
                      MemoryCase{"ManualRender", {"manual", "@larger", "OUT"}, "render the result"},
                      MemoryCase{"UpDownRender", {"updown", "@larger", "OUT"}, "render the result"},
                      MemoryCase{
                          "SpectrumAnalysis", {"spectrum", "@large", "OUT"}, "analyse @large"},
                      MemoryCase{"MixSum", {"mix", "OUT", "@small", "@larger"}, "sum the slots"}),
    [](const ::testing::TestParamInfo<MemoryCase>& p) { return p.param.pszName; });

// The wide formats are encoded into the file piece by piece: a float file of 320 MB, whose
// values would take 640 MB as doubles and its image another 320 MB, is written within the
// limit that the source and the 16-bit result fit in.
TEST(WideFormatMemoryTest, WritesALargeFileWithinTheLimit)
{
    TTempDir dir;
    constexpr std::uint32_t iFrames = 40000000;
    WriteSparseWave(dir / "long.wav", 1, 8, iFrames, std::string(4096, '\x90'));
    const std::string out = dir / "long-float.wav";

    const TRunResult run = RunRender({"route", dir / "long.wav", out, "--format", "float"}, dir,
                                     LimitMemory(MemoryLimit));
    ASSERT_EQ(run.iExit, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Two channels of 4-byte samples after the header libsndfile writes for a float file.
    ASSERT_TRUE(fs::exists(out));
    const std::uintmax_t iSize = fs::file_size(out);
    EXPECT_GE(iSize, std::uintmax_t{iFrames} * 8);
    EXPECT_LT(iSize, std::uintmax_t{iFrames} * 8 + 1024);
}

// A pipe cannot take the headers after the data, so a wide file for standard output is made
// whole in memory first; when that does not fit (the 800 MB float and 600 MB 24-bit images of
// 100,000,000 frames beside the source and the result), the command says so by the output's
// name and writes nothing.
TEST(WideFormatMemoryTest, SaysWhenTheWholeFileForAPipeDoesNotFit)
{
    TTempDir dir;
    WriteSparseWave(dir / "long.wav", 1, 8, 100000000, std::string(4096, '\x90'));
    for (const char* pszFormat : {"float", "wav24"})
    {
        const TRunResult run =
            RunRenderOnPipes({"route", dir / "long.wav", "-", "--format", pszFormat}, dir, "",
                             LimitMemory(MemoryLimit));
        EXPECT_EQ(run.iExit, 1) << pszFormat;
        EXPECT_EQ(run.err, "Error: not enough memory to write standard output\n") << pszFormat;
        EXPECT_TRUE(run.out.empty()) << pszFormat;
    }
}

// The bar at iIndex of iTotal as the terminal receives it, with iFilled of its 40 marks.
std::string BarAt(const std::string& label, int iFilled, int iPercent)
{
    return "\r" + label + " [" + std::string(static_cast<std::size_t>(iFilled), '#') +
           std::string(static_cast<std::size_t>(40 - iFilled), '.') + "] " +
           std::to_string(iPercent) + "%";
}

// On a terminal the pass draws "route [bar] N%" at each progress point (0, 65536, 131072 and
// 196608 of 200,000 frames) and clears the line at its end; off a terminal nothing is added.
TEST(ProgressBarTest, IsDrawnOnATerminalAndClearedAtTheEnd)
{
    TTempDir dir;
    std::vector<std::int16_t> samples(200000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(i % 2000);
    WriteWavFile(dir / "long.wav", 1, 44100, samples);

    const TRunResult run = RunRenderOnTerminal({"route", dir / "long.wav", dir / "out.wav"}, dir);
    ASSERT_EQ(run.iExit, 0) << run.out;
    const std::string expected = BarAt("route", 0, 0) + BarAt("route", 13, 32) +
                                 BarAt("route", 26, 65) + BarAt("route", 39, 98) + "\r\033[K";
    EXPECT_EQ(run.out, expected);
    EXPECT_TRUE(ReadWavFile(dir / "out.wav").bValid);

    const TRunResult plain = RunRender({"route", dir / "long.wav", dir / "out.wav"}, dir);
    EXPECT_EQ(plain.iExit, 0);
    EXPECT_EQ(plain.err, "");
}

// The mixer's sum reports its frames and the spectrum its time steps at the same points: the
// mix of 200,000 frames at 0, 65536, 131072 and 196608; the spectrum of 65,537 steps (a source of
// 16,777,728 samples, all but the first silent) at 0 and 65536.
TEST(ProgressBarTest, MixAndSpectrumDrawItToo)
{
    TTempDir dir;
    std::vector<std::int16_t> frames(400000);
    for (std::size_t i = 0; i < frames.size(); ++i)
        frames[i] = static_cast<std::int16_t>(i % 3000);
    WriteWavFile(dir / "long.wav", 2, 44100, frames);
    std::string first;
    for (int i = 0; i < 2048; ++i)
        PutLittle(first, static_cast<std::uint32_t>(i * 7 % 5000), 2);
    WriteSparseWave(dir / "steps.wav", 1, 16, 2 * 16777728u, first);

    struct TCase
    {
        std::vector<std::string> args;
        std::string expected;
    };
    const TCase cases[] = {
        {{"mix", "/dev/null", dir / "long.wav"},
         BarAt("mix", 0, 0) + BarAt("mix", 13, 32) + BarAt("mix", 26, 65) + BarAt("mix", 39, 98)},
        {{"spectrum", dir / "steps.wav", "/dev/null"},
         BarAt("spectrum", 0, 0) + BarAt("spectrum", 39, 99)},
    };
    for (const TCase& c : cases)
    {
        const TRunResult run = RunRenderOnTerminal(c.args, dir);
        ASSERT_EQ(run.iExit, 0) << run.out;
        EXPECT_EQ(run.out, c.expected + "\r\033[K") << c.args[0];
    }
}
} // namespace
