// Opening a source for reading: a regular file gives its size, anything else is refused at once.
#include "base/RegularFile.h"

#include "../sound/SoundFixtures.h"

#include <gtest/gtest.h>

#include <string>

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

} // namespace
