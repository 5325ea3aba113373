/*
 * Saves sample arrays with WriteWave into a temporary folder and checks the bytes on disk, the
 * return value and the recorded messages. Expected files come from ExpectedFile, which builds
 * header and data on its own, while Ramp supplies values whose order is easy to check. Failure
 * tests also look at what is left in the folder, so that a refused or broken save neither harms
 * the old file nor leaves another beside it. The fixture's folder and prompts are shared by a
 * test's steps.
 */
#include "sound/WaveWriter.h"

#include "sound/WaveReader.h"

#include "SoundFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace kvtest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace
{

// Lowest byte first, as RIFF stores numbers: 44 AC 00 00 in hex gives 0xAC44, which is 44100.
// Nothing checks the index, so i + 3 must lie inside the bytes.
std::uint32_t At32(const TBytes& bytes, std::size_t i)
{
    return static_cast<std::uint32_t>(bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 |
                                      bytes[i + 3] << 24);
}

std::uint16_t At16(const TBytes& bytes, std::size_t i)
{
    return static_cast<std::uint16_t>(bytes[i] | bytes[i + 1] << 8);
}

// Takes exactly four bytes, so the blank that ends "fmt " is part of the comparison.
std::string TextAt(const TBytes& bytes, std::size_t i)
{
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                       bytes.begin() + static_cast<std::ptrdiff_t>(i + 4));
}

// Since 7919 is odd, the values repeat only after 65536 steps, so a lost, doubled or swapped value
// shows up in a comparison. The first ones are -32768, -24849 and -16930.
std::vector<std::int16_t> Ramp(std::size_t n)
{
    std::vector<std::int16_t> values(n);
    // The subtraction is unsigned and wraps for small remainders; the cast keeps the low 16 bits,
    // which turns index 0 into -32768.
    for (std::size_t i = 0; i < n; ++i)
        values[i] = static_cast<std::int16_t>(i * 7919 % 65536 - 32768);
    return values;
}

// The expected file for values written in one piece: the header fields as the format defines
// them, then every value little-endian.
TBytes ExpectedFile(const std::vector<std::int16_t>& values, std::uint32_t iChannels,
                    std::uint32_t iRate)
{
    const auto iData = static_cast<std::uint32_t>(2 * values.size());
    TByteWriter w;
    // The RIFF size leaves out its own field and the tag before it: 4 bytes for WAVE, 24 for the
    // fmt chunk and 8 for the head of the data chunk make the 36.
    w.Tag("RIFF").U32(iData + 36).Tag("WAVE");
    w.Tag("fmt ").U32(16).U16(1).U16(iChannels).U32(iRate).U32(iChannels * 2 * iRate);
    w.U16(iChannels * 2).U16(16).Tag("data").U32(iData).Bytes(Le16(values));
    return w.m_Bytes;
}

// GoogleTest builds a new fixture object for each test, so the folder and the event list start
// fresh; the checks on entries and events rely on that.
class WaveWriterTest : public ::testing::Test
{
protected:
    TTempDir m_Dir;
    TScriptedPrompts m_Prompts;
};

// The first three fields go into the save and the rest are the results expected. They are written
// out as numbers, so the test does not repeat the writer's arithmetic.
struct THeaderCase
{
    int m_iChannels;
    std::int32_t m_iRate;
    std::int32_t m_iCount;
    std::uint32_t m_iRiffSize;
    std::uint32_t m_iByteRate;
    std::uint16_t m_iBlockAlign;
    std::uint32_t m_iDataSize;
    std::size_t m_iFileLength;
};

class WaveHeaderTest : public WaveWriterTest, public ::testing::WithParamInterface<THeaderCase>
{
};

TEST_P(WaveHeaderTest, HeaderFieldsFollowTheChannelsRateAndCount)
{
    const THeaderCase& row = GetParam();
    const auto values = Ramp(static_cast<std::size_t>(row.m_iCount));
    const std::string path = m_Dir.File("out.wav");
    ASSERT_TRUE(
        WriteWave(path, values.data(), row.m_iCount, row.m_iChannels, row.m_iRate, m_Prompts));
    const TBytes file = ReadBytes(path);
    // This must stop the test on a mismatch, because the reads below index the bytes unchecked and
    // assume a full 44-byte header.
    ASSERT_EQ(file.size(), row.m_iFileLength);
    EXPECT_EQ(TextAt(file, 0), "RIFF");
    EXPECT_EQ(At32(file, 4), row.m_iRiffSize);
    EXPECT_EQ(TextAt(file, 8), "WAVE");
    EXPECT_EQ(TextAt(file, 12), "fmt ");
    EXPECT_EQ(At32(file, 16), 16u);
    EXPECT_EQ(At16(file, 20), 1u);
    EXPECT_EQ(At16(file, 22), row.m_iChannels);
    EXPECT_EQ(At32(file, 24), static_cast<std::uint32_t>(row.m_iRate));
    EXPECT_EQ(At32(file, 28), row.m_iByteRate);
    EXPECT_EQ(At16(file, 32), row.m_iBlockAlign);
    EXPECT_EQ(At16(file, 34), 16u);
    EXPECT_EQ(TextAt(file, 36), "data");
    EXPECT_EQ(At32(file, 40), row.m_iDataSize);
    EXPECT_EQ(TBytes(file.begin() + 44, file.end()), Le16(values));
    EXPECT_THAT(m_Prompts.m_Events, IsEmpty());
}

// In the first row 6 values take 12 bytes, so the RIFF size is 48 and the file 56 bytes long;
// 44100 frames of 4 bytes give the byte rate 176400.
INSTANTIATE_TEST_SUITE_P(Examples, WaveHeaderTest,
                         ::testing::Values(THeaderCase{2, 44100, 6, 48, 176400, 4, 12, 56},
                                           THeaderCase{1, 22050, 5, 46, 44100, 2, 10, 54}));

TEST_F(WaveWriterTest, ManyValuesWrittenInRunsMakeTheSameFileAsOneWrite)
{
    // These values fill 200,000 data bytes, and a run written twice, skipped or misplaced would
    // break the byte comparison.
    const auto values = Ramp(100000);
    const std::string path = m_Dir.File("long.wav");
    ASSERT_TRUE(WriteWave(path, values.data(), 100000, 2, 48000, m_Prompts));
    EXPECT_EQ(ReadBytes(path), ExpectedFile(values, 2, 48000));
}

TEST_F(WaveWriterTest, AWrittenFileReadsBackThroughTheTwoChannelLoad)
{
    const auto values = Ramp(2 * 3001);
    const std::string path = m_Dir.File("trip.wav");
    ASSERT_TRUE(WriteWave(path, values.data(), 2 * 3001, 2, 32000, m_Prompts));
    TWaveSound sound;
    ASSERT_TRUE(LoadTwoChannels(sound, path, m_Prompts));
    ASSERT_EQ(sound.m_iCount, 3001);
    // Checked before the loop, which reads the second channel's samples.
    ASSERT_TRUE(sound.IsStereo());
    EXPECT_EQ(sound.m_iRate, 32000);
    for (int i = 0; i < 3001; ++i)
    {
        // Stereo values are interleaved: frame i has its first channel at index 2i and its second
        // at 2i + 1.
        ASSERT_EQ(sound.m_pFirst[i], values[2 * std::size_t(i)]) << i;
        ASSERT_EQ(sound.m_pSecond[i], values[2 * std::size_t(i) + 1]) << i;
    }
    EXPECT_THAT(m_Prompts.m_Events, IsEmpty());
}

TEST_F(WaveWriterTest, SavingOverAFileReplacesItAndKeepsItsPermissions)
{
    // The old file is far longer than the 64 bytes that replace it, so a save that failed to cut
    // it off would leave a visible tail.
    const std::string path = m_Dir.Write("old.wav", TBytes(5000, 0xAB));
    // Set explicitly, so the expected mode does not depend on the umask of the test run.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const auto values = Ramp(10);
    ASSERT_TRUE(WriteWave(path, values.data(), 10, 1, 8000, m_Prompts));
    EXPECT_EQ(ReadBytes(path), ExpectedFile(values, 1, 8000));
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permission bits along with setuid, setgid
    // and sticky.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_THAT(m_Dir.Entries(), ElementsAre("old.wav"));
}

TEST_F(WaveWriterTest, AMissingFolderGivesCanNotCreate)
{
    const std::string path = m_Dir.File("no-such-folder/out.wav");
    const auto values = Ramp(4);
    EXPECT_FALSE(WriteWave(path, values.data(), 4, 2, 8000, m_Prompts));
    EXPECT_THAT(m_Prompts.m_Events, ElementsAre("Error: Can not create " + path));
    // The missing folder must not be created on the way either.
    EXPECT_THAT(m_Dir.Entries(), IsEmpty());
}

TEST_F(WaveWriterTest, AFolderInPlaceOfTheFileGivesCanNotCreate)
{
    const std::string path = m_Dir.File("taken.wav");
    ASSERT_TRUE(std::filesystem::create_directory(path));
    const auto values = Ramp(4);
    EXPECT_FALSE(WriteWave(path, values.data(), 4, 2, 8000, m_Prompts));
    EXPECT_THAT(m_Prompts.m_Events, ElementsAre("Error: Can not create " + path));
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

TEST_F(WaveWriterTest, APipeInPlaceOfTheFileIsWrittenThroughAndStaysAPipe)
{
    // Renaming a finished file over a device or a pipe would replace it; they get the bytes.
    const std::string path = m_Dir.File("pipe.wav");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // An open read end lets the writer open the pipe; the file fits in the pipe's buffer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    // Without a reader, opening the pipe for writing could block; the non-blocking flag lets this
    // end open before a writer exists.
    ASSERT_GE(fd, 0);
    const auto values = Ramp(10);
    EXPECT_TRUE(WriteWave(path, values.data(), 10, 1, 8000, m_Prompts));
    // Larger than the 64 bytes expected, so surplus output would be noticed too.
    TBytes received(200);
    const ssize_t iRead = ::read(fd, received.data(), received.size());
    ::close(fd);
    // A failed read returns -1, which would become a huge size; it is turned into an empty result
    // that fails the comparison instead.
    received.resize(iRead > 0 ? static_cast<std::size_t>(iRead) : 0);
    EXPECT_EQ(received, ExpectedFile(values, 1, 8000));
    EXPECT_TRUE(std::filesystem::is_fifo(path));
    EXPECT_THAT(m_Prompts.m_Events, IsEmpty());
}

// A full disk, played by a file size limit in a child process (the limit would otherwise hold
// for the rest of the test program). Both a write that fails on the way and one that fails only
// when the stream's buffer is flushed at the end must be caught.
class FullDiskTest : public WaveWriterTest, public ::testing::WithParamInterface<std::int32_t>
{
};

TEST_P(FullDiskTest, AFailedWriteLeavesTheOldFileAndSaysCanNotWrite)
{
    const std::int32_t iCount = GetParam();
    const TBytes old(3000, 0x5A);
    const std::string path = m_Dir.Write("keep.wav", old);
    RunInChild(
        [&]
        {
            // By default this signal ends the process. Once it is ignored, a write beyond the
            // limit fails with an error that the writer can report.
            std::signal(SIGXFSZ, SIG_IGN);
            // The limit is in bytes, and even the smaller case needs 2,044.
            const rlimit limit{1000, 1000};
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
            const auto values = Ramp(static_cast<std::size_t>(iCount));
            EXPECT_FALSE(WriteWave(path, values.data(), iCount, 2, 44100, m_Prompts));
            // The events are checked inside the child, since what it records stays in its own
            // memory.
            EXPECT_THAT(m_Prompts.m_Events, ElementsAre("Error: Can not write " + path));
        });
    // The parent, which has no size limit, confirms that the 3000 old bytes survived.
    EXPECT_EQ(ReadBytes(path), old);
    EXPECT_THAT(m_Dir.Entries(), ElementsAre("keep.wav"));
}

// 100,000 values fail inside the runs; 1,000 values (2,044 bytes) fit the stream's buffer and
// fail only when it is flushed.
INSTANTIATE_TEST_SUITE_P(Sizes, FullDiskTest, ::testing::Values(100000, 1000));

} // namespace

namespace
{

// The WAV header's sizes and byte rate are 32-bit fields: a result they cannot describe is
// refused before anything is written. The counts are far beyond the one-value buffer passed,
// so a writer that went ahead would read outside it.
struct TLimitCase
{
    std::int32_t m_iCount;
    int m_iChannels;
    std::int32_t m_iRate;
    // The reason expected after the path in the message.
    const char* m_pszWhy;
};

class WaveLimitTest : public WaveWriterTest, public ::testing::WithParamInterface<TLimitCase>
{
};

TEST_P(WaveLimitTest, AResultTheHeaderCannotDescribeIsRefusedWithAReason)
{
    const TLimitCase& row = GetParam();
    const std::string path = m_Dir.Write("keep.wav", TBytes(10, 1));
    const std::int16_t aValue[1] = {0};
    EXPECT_FALSE(WriteWave(path, aValue, row.m_iCount, row.m_iChannels, row.m_iRate, m_Prompts));
    EXPECT_THAT(m_Prompts.m_Events,
                ElementsAre("Error: Can not write " + path + ": " + row.m_pszWhy));
    EXPECT_EQ(ReadBytes(path), TBytes(10, 1));
    EXPECT_THAT(m_Dir.Entries(), ElementsAre("keep.wav"));
}

// The largest count follows from the RIFF size: 2 * 2147483629 + 36 is 4294967294 and fits 32
// bits, while one value more gives 4294967296. Likewise a stereo rate of 1073741824 times 4 bytes
// is 4294967296, one too many for the byte rate field.
INSTANTIATE_TEST_SUITE_P(
    Limits, WaveLimitTest,
    ::testing::Values(
        // A stereo result of the largest 16-bit mono source: its RIFF size would wrap to 32.
        TLimitCase{2147483646, 2, 44100,
                   "its 2147483646 values are more than a WAV file can hold (at most "
                   "2147483629)"},
        TLimitCase{2147483630, 1, 8000,
                   "its 2147483630 values are more than a WAV file can hold (at most "
                   "2147483629)"},
        TLimitCase{6, 2, 1073741824,
                   "a rate of 1073741824 samples per second does not fit a WAV file's header"},
        TLimitCase{6, 1, -5, "a rate of -5 samples per second does not fit a WAV file's header"},
        TLimitCase{6, 2, 0, "a rate of 0 samples per second does not fit a WAV file's header"},
        TLimitCase{6, 3, 8000, "a WAV result has one or two channels, not 3"}));

// The rate limit depends on the channels: stereo stops at 1073741823, where the byte rate is
// 4294967292, but mono needs only 2 bytes per frame, so even the largest 32-bit signed rate fits.
TEST(WaveLimitProblem, TheLargestResultsThatFitAreAccepted)
{
    EXPECT_EQ(WaveLimitProblem(2147483629, 2, 1073741823), "");
    EXPECT_EQ(WaveLimitProblem(2147483629, 1, 2147483647), "");
    EXPECT_NE(WaveLimitProblem(2147483629, 2, 1073741824), "");
}

TEST(WriteWave, AnExceptionFromTheMessageIsAFailedSaveNotAnEscape)
{
    // Throws from the error message itself, as running out of memory while showing it would.
    struct TThrowingPrompts : TSoundPrompts
    {
        void ShowError(const std::string&, const std::string&) override { throw std::bad_alloc(); }
        void AskChannel(const std::string&, int*) override {}
    } prompts;
    TTempDir dir;
    const std::int16_t aValues[2] = {1, 2};
    // The missing folder makes the save fail and so leads to ShowError; the exception must end
    // there as a false result.
    EXPECT_FALSE(WriteWave(dir.File("missing/out.wav"), aValues, 2, 1, 8000, prompts));
    EXPECT_TRUE(dir.Entries().empty());
}

} // namespace
