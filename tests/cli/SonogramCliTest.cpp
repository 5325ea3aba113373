// kirvane-render spectrum end to end: WAV files made here, the PNG read back with QImage.
#include "CliFixtures.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace
{
using namespace kvcli;

// iCount samples of a sine with 16 periods in every 512 samples.
std::vector<std::int16_t> Sine(std::size_t iCount)
{
    std::vector<std::int16_t> samples(iCount);
    for (std::size_t n = 0; n < iCount; ++n)
        samples[n] = static_cast<std::int16_t>(std::lround(
            9000.0 * std::sin(2.0 * 3.141592653589793 * 16.0 * static_cast<double>(n) / 512.0)));
    return samples;
}

QImage ReadPng(const std::string& path)
{
    return QImage(QString::fromStdString(path), "PNG");
}

class SpectrumCliTest : public ::testing::Test
{
protected:
    TTempDir dir;
};

TEST_F(SpectrumCliTest, AMonoFileGivesAGreyPictureOfOneColumnPerStep)
{
    WriteWavFile(dir / "mono.wav", 1, 44100, Sine(44100));
    const TRunResult run = RunRender({"spectrum", dir / "mono.wav", dir / "mono.png"}, dir);
    ASSERT_EQ(run.iExit, 0) << run.err;
    const QImage image = ReadPng(dir / "mono.png");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 171);
    EXPECT_EQ(image.height(), 256);
    for (int x = 0; x < image.width(); ++x)
    {
        const QColor bin16 = image.pixelColor(x, 255 - 16);
        ASSERT_GE(bin16.red(), 254) << x;
        ASSERT_EQ(bin16.green(), bin16.red());
        ASSERT_EQ(bin16.blue(), bin16.red());
        ASSERT_EQ(image.pixelColor(x, 0).rgb() & 0xFFFFFFu, 0u) << x;
    }
    // No temporary file is left beside the picture.
    std::size_t iFiles = 0;
    for (const auto& entry : fs::directory_iterator(dir.Path()))
        iFiles += entry.path().filename().string().rfind("mono", 0) == 0 ? 1 : 0;
    EXPECT_EQ(iFiles, 2u);
}

TEST_F(SpectrumCliTest, TheTwoChannelsOfAStereoFileAreRedAndBlue)
{
    // The left channel is silent, so everything shown is blue: the right channel's colour.
    const std::vector<std::int16_t> right = Sine(44100);
    std::vector<std::int16_t> frames;
    for (std::int16_t value : right)
    {
        frames.push_back(0);
        frames.push_back(value);
    }
    WriteWavFile(dir / "stereo.wav", 2, 44100, frames);
    const TRunResult run = RunRender({"spectrum", dir / "stereo.wav", dir / "stereo.png"}, dir);
    ASSERT_EQ(run.iExit, 0) << run.err;
    const QImage image = ReadPng(dir / "stereo.png");
    ASSERT_EQ(image.width(), 171);
    ASSERT_EQ(image.height(), 256);
    for (int x = 0; x < image.width(); ++x)
    {
        for (int y = 0; y < image.height(); ++y)
            ASSERT_EQ(image.pixelColor(x, y).rgb() & 0xFFFF00u, 0u) << x << "," << y;
        ASSERT_GE(image.pixelColor(x, 255 - 16).blue(), 254) << x;
    }
}

struct TMessageCase
{
    const char* pszName;
    int iChannels;
    std::vector<std::int16_t> values;
    const char* pszMessage;
};

class SpectrumCliMessageTest : public SpectrumCliTest,
                               public ::testing::WithParamInterface<TMessageCase>
{
};

TEST_P(SpectrumCliMessageTest, FailsWithTheMessageAndKeepsAnExistingPicture)
{
    WriteWavFile(dir / "in.wav", GetParam().iChannels, 44100, GetParam().values);
    std::ofstream(dir / "out.png") << "old";
    const TRunResult run = RunRender({"spectrum", dir / "in.wav", dir / "out.png"}, dir);
    EXPECT_EQ(run.iExit, 1);
    EXPECT_NE(run.err.find(GetParam().pszMessage), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(dir / "out.png"), "old");
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, SpectrumCliMessageTest,
    ::testing::Values(
        TMessageCase{"Short", 1, Sine(300), "Not enough data: 300 samples only."},
        TMessageCase{"Silent", 1, std::vector<std::int16_t>(4096, 0), "Empty data!"},
        TMessageCase{"Constant", 2, std::vector<std::int16_t>(4096, 77), "Empty data!"},
        // 300 frames of two channels pass the length test but leave no step after halving.
        TMessageCase{"StereoWithoutSteps", 2, Sine(600), "no time step"}),
    [](const ::testing::TestParamInfo<TMessageCase>& param) { return param.param.pszName; });

TEST_F(SpectrumCliTest, AFolderThatDoesNotExistCannotTakeThePicture)
{
    WriteWavFile(dir / "mono.wav", 1, 44100, Sine(2048));
    const TRunResult run = RunRender({"spectrum", dir / "mono.wav", dir / "missing/out.png"}, dir);
    EXPECT_EQ(run.iExit, 1);
    EXPECT_NE(run.err.find("Can not create"), std::string::npos) << run.err;
}

// OUT naming the sound itself, by its name, another spelling or a link, is a usage error and the
// sound stays as it was.
TEST_F(SpectrumCliTest, AnOutThatIsTheInputIsRefusedAndTheSoundKept)
{
    WriteWavFile(dir / "mono.wav", 1, 44100, Sine(2048));
    const std::string sound = ReadFile(dir / "mono.wav");
    ASSERT_EQ(::symlink((dir / "mono.wav").c_str(), (dir / "link.png").c_str()), 0);
    for (const std::string& out :
         {dir / "mono.wav", dir.Path().string() + "/./mono.wav", dir / "link.png"})
    {
        const TRunResult run = RunRender({"spectrum", dir / "mono.wav", out}, dir);
        EXPECT_EQ(run.iExit, 2) << out;
        EXPECT_NE(run.err.find("is the INPUT file"), std::string::npos) << run.err;
        EXPECT_EQ(ReadFile(dir / "mono.wav"), sound) << out;
    }
}

// The picture is small enough to wait in a buffer until the end, where the full disk shows. Its
// file takes about a hundred bytes, its signature and header chunk alone 33.
TEST_F(SpectrumCliTest, AFullDiskFailsASmallPictureAndKeepsTheOldOne)
{
    WriteWavFile(dir / "mono.wav", 1, 44100, Sine(2048));
    std::ofstream(dir / "out.png") << "old";
    const TRunResult run = RunRender({"spectrum", dir / "mono.wav", dir / "out.png"}, dir,
                                     []
                                     {
                                         std::signal(SIGXFSZ, SIG_IGN);
                                         const rlimit limit{50, 50};
                                         ::setrlimit(RLIMIT_FSIZE, &limit);
                                     });
    EXPECT_EQ(run.iExit, 1);
    EXPECT_NE(run.err.find("Can not write " + dir / "out.png"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(dir / "out.png"), "old");
    std::size_t iEntries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.Path()))
        ++iEntries;
    // The picture's old file and the source, beside the captured output.
    EXPECT_EQ(iEntries, 4u);
}

TEST_F(SpectrumCliTest, ADeviceTakesThePictureInPlaceAndStaysADevice)
{
    WriteWavFile(dir / "mono.wav", 1, 44100, Sine(2048));
    TRunResult run = RunRender({"spectrum", dir / "mono.wav", "/dev/null"}, dir);
    EXPECT_EQ(run.iExit, 0) << run.err;
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    // A full device of the test's own: a fault could only replace this one.
    const std::string full = dir / "full";
    if (::mknod(full.c_str(), S_IFCHR | 0600, makedev(1, 7)) != 0)
        GTEST_SKIP() << "no permission to make a device node";
    run = RunRender({"spectrum", dir / "mono.wav", full}, dir);
    EXPECT_EQ(run.iExit, 1);
    EXPECT_NE(run.err.find("Can not write " + full), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_character_file(full));
}

// The command runs where no display library is installed.
TEST(RenderBinary, LinksNoQtLibrary)
{
    const std::string command = std::string("ldd ") + KV_RENDER_BINARY;
    std::FILE* pPipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pPipe, nullptr);
    std::string listing;
    char aLine[512];
    while (std::fgets(aLine, sizeof aLine, pPipe) != nullptr)
        listing += aLine;
    ASSERT_EQ(::pclose(pPipe), 0) << listing;
    EXPECT_NE(listing.find("libc.so"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("libQt"), std::string::npos) << listing;
}
} // namespace

namespace
{
using namespace kvcli;

// The order of a save's system calls as strace records them: the data is flushed before the
// rename that puts it in place, and the folder after it, so that a power cut finds either file
// whole. strace is installed by scripts/setup; a machine that forbids tracing skips this.
TEST(SaveOrder, TheFileIsFlushedBeforeTheRenameAndTheFolderAfterIt)
{
    TTempDir dir;
    WriteWavFile(dir / "mono.wav", 1, 44100, Sine(2048));
    std::ofstream(dir / "out.png") << "old";
    const std::string log = dir / "trace.txt";
    const std::string command = "strace -f -qq -o " + log +
                                " -e trace=fsync,fdatasync,rename,renameat,renameat2 " +
                                KV_RENDER_BINARY + " spectrum " + (dir / "mono.wav") + " " +
                                (dir / "out.png") + " 2>/dev/null";
    if (std::system(command.c_str()) != 0 || ReadFile(log).empty())
        GTEST_SKIP() << "strace cannot trace here";
    std::vector<std::string> calls;
    std::istringstream lines(ReadFile(log));
    for (std::string line; std::getline(lines, line);)
    {
        if (line.find("fsync(") != std::string::npos)
            calls.push_back("fsync");
        else if (line.find("rename") != std::string::npos &&
                 line.find("out.png") != std::string::npos)
            calls.push_back("rename");
    }
    EXPECT_THAT(calls, ::testing::ElementsAre("fsync", "rename", "fsync")) << ReadFile(log);
    EXPECT_NE(ReadFile(dir / "out.png"), "old");
}
} // namespace
