// Opening a source for reading: a regular file gives its size, anything else is refused at once.
#include "base/RegularFile.h"

#include "../sound/SoundFixtures.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace kvtest;

namespace
{

TEST(OpenRegularFile, GivesTheSizeOfAFileAndRefusesEverythingElseAtOnce)
{
    TTempDir dir;
    const std::string file = dir.Write("data.bin", TBytes(1234, 1));
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::int64_t iSize = -1;
    const int fd = OpenRegularFile(file, iSize);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(iSize, 1234);
    for (const std::string& other :
         {fifo, dir.Path().string(), std::string("/dev/null"), dir.File("missing"), std::string()})
        EXPECT_EQ(OpenRegularFile(other, iSize), -1) << other;
}

// A stream longer than the copy's buffer arrives whole in a file that has no name in the
// folder and can be opened again by its /proc name; a folder that is not there is the create's
// failure, with the system's reason.
TEST(CopyStreamToFile, CopiesAPipeIntoAFileWithoutAName)
{
    TTempDir dir;
    TBytes bytes(3 * 1024 * 1024 + 17);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 131 % 251);
    int aPipe[2];
    ASSERT_EQ(::pipe(aPipe), 0);
    std::thread writer(
        [&]
        {
            for (std::size_t iDone = 0; iDone < bytes.size();)
            {
                const ssize_t iWritten =
                    ::write(aPipe[1], bytes.data() + iDone, bytes.size() - iDone);
                if (iWritten <= 0)
                    break;
                iDone += static_cast<std::size_t>(iWritten);
            }
            ::close(aPipe[1]);
        });
    TCopyFailure eFailure = cfWrite;
    const int fd = CopyStreamToFile(aPipe[0], dir.Path().string(), eFailure);
    writer.join();
    ::close(aPipe[0]);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(dir.Entries().empty());
    std::int64_t iSize = -1;
    const int fdAgain = OpenRegularFile("/proc/self/fd/" + std::to_string(fd), iSize);
    ASSERT_GE(fdAgain, 0);
    EXPECT_EQ(iSize, static_cast<std::int64_t>(bytes.size()));
    TBytes copied(bytes.size());
    EXPECT_EQ(ReadAt(fdAgain, copied.data(), copied.size(), 0), bytes.size());
    EXPECT_TRUE(copied == bytes);
    ::close(fdAgain);
    ::close(fd);

    int aEmpty[2];
    ASSERT_EQ(::pipe(aEmpty), 0);
    ::close(aEmpty[1]);
    EXPECT_EQ(CopyStreamToFile(aEmpty[0], dir.File("missing"), eFailure), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(eFailure, cfCreate);
    ::close(aEmpty[0]);
}

} // namespace
