#include "base/RegularFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int OpenRegularFile(const std::string& fileName, std::int64_t& iSize) noexcept
{
    if (fileName.empty())
        return -1;
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; a regular file reads as ever.
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        ::close(fd);
        return -1;
    }
    iSize = info.st_size;
    return fd;
}

std::size_t ReadAt(int fd, void* pData, std::size_t iBytes, std::int64_t iOffset) noexcept
{
    auto* p = static_cast<unsigned char*>(pData);
    std::size_t iDone = 0;
    while (iDone < iBytes)
    {
        const ssize_t iRead =
            ::pread(fd, p + iDone, iBytes - iDone,
                    static_cast<off_t>(iOffset + static_cast<std::int64_t>(iDone)));
        if (iRead < 0 && errno == EINTR)
            continue;
        if (iRead <= 0)
            break;
        iDone += static_cast<std::size_t>(iRead);
    }
    return iDone;
}
