// kirvane-render in a pipeline: "-" (and /dev/stdin) as a source read from standard input in any
// format the reader takes, "-" as OUT written to standard output in every format, and what a
// source that cannot be read from standard input says.
#include "CliFixtures.h"
#include "SoundFileFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace
{
using namespace kvcli;

constexpr std::uint32_t Rate = 22050;
constexpr std::size_t Frames = 9000;

class StreamsCliTest : public ::testing::Test
{
protected:
    TTempDir dir;

    StreamsCliTest()
    {
        // A command that ends before it has read all its input must not end the test.
        std::signal(SIGPIPE, SIG_IGN);
        const std::vector<std::int16_t> left = Tone(Frames, Rate, 440, 9000);
        const std::vector<std::int16_t> right = Tone(Frames, Rate, 170, 7000);
        std::vector<std::int16_t> frames;
        std::vector<int> ints;
        for (std::size_t i = 0; i < Frames; ++i)
        {
            frames.insert(frames.end(), {left[i], right[i]});
            ints.insert(ints.end(), {left[i] * 65536, right[i] * 65536});
        }
        WriteWavFile(dir / "mono.wav", 1, Rate, left);
        WriteWavFile(dir / "stereo.wav", 2, Rate, frames);
        kvtest::WriteSoundFile(dir / "stereo.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, Rate,
                               ints);
    }

    // The arguments with "{in}" replaced by in, "{mono}" by the mono source and OUT by out.
    std::vector<std::string> Args(const std::vector<std::string>& args, const std::string& in,
                                  const std::string& out) const
    {
        std::vector<std::string> result;
        for (std::string arg : args)
        {
            for (const auto& [pszName, value] :
                 {std::pair{"{in}", in}, {"{mono}", dir / "mono.wav"}, {"OUT", out}})
                if (const auto at = arg.find(pszName); at != std::string::npos)
                    arg.replace(at, std::string(pszName).size(), value);
            result.push_back(arg);
        }
        return result;
    }
};

struct TSourceCase
{
    const char* m_pszName;
    std::vector<std::string> m_Args; // "{in}" is the source, OUT the output
    const char* m_pszFile;           // the file that goes through standard input
    const char* m_pszSource;         // what the command line gives for it
};

void PrintTo(const TSourceCase& row, std::ostream* pOut)
{
    *pOut << row.m_pszName;
}

class StreamedSourceTest : public StreamsCliTest, public ::testing::WithParamInterface<TSourceCase>
{
};

// The file through a pipe gives every byte the file by its name gives.
TEST_P(StreamedSourceTest, GivesWhatTheFileGives)
{
    const TSourceCase& row = GetParam();
    const std::string file = dir / row.m_pszFile;
    const TRunResult reference = RunRender(Args(row.m_Args, file, dir / "reference.out"), dir);
    ASSERT_EQ(reference.iExit, 0) << reference.err;

    const TRunResult run =
        RunRenderOnPipes(Args(row.m_Args, row.m_pszSource, dir / "piped.out"), dir, ReadFile(file));
    ASSERT_EQ(run.iExit, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(ReadFile(dir / "piped.out") == ReadFile(dir / "reference.out"));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, StreamedSourceTest,
    ::testing::Values(
        TSourceCase{"RouteWave", {"route", "{in}", "OUT"}, "mono.wav", "-"},
        TSourceCase{
            "RouteFlac", {"route", "{in}", "OUT", "--channel", "right"}, "stereo.flac", "-"},
        TSourceCase{"ManualFlacAsDevStdin", {"manual", "{in}", "OUT"}, "stereo.flac", "/dev/stdin"},
        TSourceCase{"UpDownWave", {"updown", "{in}", "OUT"}, "stereo.wav", "-"},
        TSourceCase{"MixSecondSlot", {"mix", "OUT", "{mono}:6", "{in}"}, "stereo.flac", "-"},
        TSourceCase{"SpectrumFlac", {"spectrum", "{in}", "OUT"}, "stereo.flac", "-"}),
    [](const auto& testCase) { return std::string(testCase.param.m_pszName); });

// Standard input that is a file (a redirection, not a pipe) is read as that file.
TEST_F(StreamsCliTest, ARedirectedFileIsReadAsTheFile)
{
    const std::string source = dir / "stereo.wav";
    ASSERT_EQ(RunRender({"updown", source, dir / "reference.out"}, dir).iExit, 0);
    const TRunResult run = RunRender({"updown", "-", dir / "redirected.out"}, dir,
                                     [source]
                                     {
                                         const int fd = ::open(source.c_str(), O_RDONLY);
                                         if (fd < 0 || ::dup2(fd, STDIN_FILENO) < 0)
                                             ::_exit(126);
                                     });
    ASSERT_EQ(run.iExit, 0) << run.err;
    EXPECT_TRUE(ReadFile(dir / "redirected.out") == ReadFile(dir / "reference.out"));
}

// A device that is not a terminal is not copied as a stream: one that never ends would fill the
// temporary folder. Named, it is refused as any file that cannot be read; as standard input,
// with the reason.
TEST_F(StreamsCliTest, ADeviceThatNeverEndsIsRefusedAtOnce)
{
    const TRunResult named = RunRender({"route", "/dev/zero", dir / "named.wav"}, dir);
    EXPECT_EQ(named.iExit, 1);
    EXPECT_EQ(named.err, "Error: Can not load /dev/zero\n");
    const TRunResult input = RunRender({"route", "-", dir / "input.wav"}, dir,
                                       []
                                       {
                                           const int fd = ::open("/dev/zero", O_RDONLY);
                                           if (fd < 0 || ::dup2(fd, STDIN_FILENO) < 0)
                                               ::_exit(126);
                                       });
    EXPECT_EQ(input.iExit, 1);
    EXPECT_EQ(input.err, "Error: Can not load standard input: not a file, a pipe or a terminal\n");
    EXPECT_FALSE(fs::exists(dir / "named.wav"));
    EXPECT_FALSE(fs::exists(dir / "input.wav"));
}

// Every writer can put its file into a pipe (each holds the whole file before it writes, so
// none needs to seek), and a stdout that is a file takes it too.
TEST_F(StreamsCliTest, OutDashWritesStandardOutputInEveryFormat)
{
    const std::string mono = dir / "mono.wav";
    for (const char* pszFormat : {"wav16", "wav24", "float", "flac"})
    {
        SCOPED_TRACE(pszFormat);
        const std::string reference = dir / (std::string("reference.") + pszFormat);
        ASSERT_EQ(RunRender({"route", mono, reference, "--format", pszFormat}, dir).iExit, 0);
        const TRunResult piped =
            RunRenderOnPipes({"route", mono, "-", "--format", pszFormat}, dir, "");
        ASSERT_EQ(piped.iExit, 0) << piped.err;
        EXPECT_EQ(piped.err, "");
        EXPECT_TRUE(WithoutPeakTime(piped.out) == WithoutPeakTime(ReadFile(reference)));
    }

    ASSERT_EQ(RunRender({"spectrum", mono, dir / "reference.png"}, dir).iExit, 0);
    const TRunResult picture = RunRenderOnPipes({"spectrum", mono, "-"}, dir, "");
    ASSERT_EQ(picture.iExit, 0) << picture.err;
    EXPECT_TRUE(picture.out == ReadFile(dir / "reference.png"));

    // RunRender's stdout is a file.
    ASSERT_EQ(RunRender({"mix", dir / "reference.mix", mono + ":3"}, dir).iExit, 0);
    const TRunResult toFile = RunRender({"mix", "-", mono + ":3"}, dir);
    ASSERT_EQ(toFile.iExit, 0) << toFile.err;
    EXPECT_TRUE(toFile.out == ReadFile(dir / "reference.mix"));

    // Standard input and output at once.
    const TRunResult through = RunRenderOnPipes({"updown", "-", "-"}, dir, ReadFile(mono));
    ASSERT_EQ(through.iExit, 0) << through.err;
    ASSERT_EQ(RunRender({"updown", mono, dir / "reference.updown"}, dir).iExit, 0);
    EXPECT_TRUE(through.out == ReadFile(dir / "reference.updown"));
}

TEST_F(StreamsCliTest, OnlyOneSlotReadsStandardInput)
{
    const TRunResult run =
        RunRenderOnPipes({"mix", dir / "out.wav", "-", dir / "mono.wav", "-"}, dir, "");
    EXPECT_EQ(run.iExit, 2);
    EXPECT_NE(run.err.find("only one SLOT may read standard input (-)"), std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
}

struct TFailureCase
{
    const char* m_pszName;
    std::vector<std::string> m_Args;
    std::string m_Input;   // what standard input carries
    bool m_bCloseInput;    // standard input is closed instead
    bool m_bMissingTmpDir; // TMPDIR names a folder that does not exist ("#" in the message)
    const char* m_pszError;
};

void PrintTo(const TFailureCase& row, std::ostream* pOut)
{
    *pOut << row.m_pszName;
}

class StreamFailureTest : public StreamsCliTest, public ::testing::WithParamInterface<TFailureCase>
{
};

// One line on stderr that calls the source standard input, exit status 1, no file.
TEST_P(StreamFailureTest, NamesStandardInput)
{
    const TFailureCase& row = GetParam();
    const std::string missing = dir / "missing";
    TBeforeExec before;
    if (row.m_bCloseInput)
        before = [] { ::close(STDIN_FILENO); };
    else if (row.m_bMissingTmpDir)
        before = [missing] { ::setenv("TMPDIR", missing.c_str(), 1); };
    std::vector<std::string> args = row.m_Args;
    args.push_back(dir / "out.wav");
    const TRunResult run = RunRenderOnPipes(args, dir, row.m_Input, before);
    EXPECT_EQ(run.iExit, 1);
    std::string expected = std::string("Error: ") + row.m_pszError + "\n";
    if (const auto at = expected.find('#'); at != std::string::npos)
        expected.replace(at, 1, missing);
    EXPECT_EQ(run.err, expected);
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
}

// 24 bits a sample under a damaged RIFF identifier: libsndfile does not take it and the WAV
// reader refuses its format.
std::string WideWave()
{
    std::string wide = WaveHeader(2, Rate, 16, 60);
    wide.replace(0, 4, "JUNK");
    wide[34] = 24;
    return wide + std::string(60, '\1');
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, StreamFailureTest,
    ::testing::Values(
        TFailureCase{"Empty", {"route", "-"}, "", false, false, "Can not load standard input"},
        TFailureCase{"Text",
                     {"spectrum", "-"},
                     "not a sound\n",
                     false,
                     false,
                     "Can not load standard input"},
        TFailureCase{"UnknownFormat",
                     {"manual", "-"},
                     WideWave(),
                     false,
                     false,
                     "standard input: Unexpected kind of data - format is not supported!"},
        TFailureCase{"Closed",
                     {"updown", "-"},
                     "",
                     true,
                     false,
                     "Can not load standard input: Bad file descriptor"},
        TFailureCase{"NoTemporaryFolder",
                     {"route", "/dev/stdin"},
                     "RIFF",
                     false,
                     true,
                     "Can not make a temporary file in # to read /dev/stdin from: No such file or "
                     "directory"}),
    [](const auto& testCase) { return std::string(testCase.param.m_pszName); });

} // namespace
