/*
 * Reads and writes whole byte ranges through POSIX descriptors, hiding short and interrupted
 * transfers from callers. A load goes from OpenRegularFile, which supplies the size, to ReadAt,
 * which fills a buffer of that size. A stream is instead spooled by CopyStreamToFile through
 * WriteAll into a nameless temporary file. Failures come back as return values with the reason in
 * errno, so its value is captured before a later close can change it.
 */
#include "base/RegularFile.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>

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
    // The type is checked on the open descriptor, not the path, so the file examined is the very
    // one that will be read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        ::close(fd);
        return -1;
    }
    iSize = info.st_size;
    return fd;
}

int OpenForReadingError(const std::string& fileName) noexcept
{
    if (fileName.empty())
        return 0;
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

std::size_t ReadAt(int fd, void* pData, std::size_t iBytes, std::int64_t iOffset) noexcept
{
    auto* p = static_cast<unsigned char*>(pData);
    std::size_t iDone = 0;
    while (iDone < iBytes)
    {
        // With 10 bytes wanted at offset 100 and 4 delivered, the next turn asks for 6 at 104.
        // pread leaves the descriptor's own position alone.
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

bool ReadRegularFileText(const std::string& fileName, std::string& text, int& iError)
{
    std::int64_t iSize = 0;
    const int fd = OpenRegularFile(fileName, iSize);
    if (fd < 0)
    {
        iError = errno;
        return false;
    }
    try
    {
        text.assign(static_cast<std::size_t>(iSize), '\0');
    }
    catch (...)
    {
        ::close(fd);
        throw;
    }
    // Reaching the file's end sets no errno, so an older value would otherwise pass for the reason
    // of a short read.
    errno = 0;
    const std::size_t iRead = ReadAt(fd, text.data(), text.size(), 0);
    iError = errno;
    ::close(fd);
    // The size was taken at the open: a file that has shrunk since gives false, and bytes appended
    // since are not read.
    return iRead == text.size();
}

namespace
{
// A temporary file without a name in folder, or -1 with errno set.
int MakeUnnamedFile(const std::string& folder) noexcept
{
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    // A file system without O_TMPFILE: a fresh name, removed before anything is written.
    try
    {
        std::string name = folder + "/.kv-in-XXXXXX";
        const int fdNamed = ::mkostemp(name.data(), O_CLOEXEC);
        // mkostemp has put the real name into the string. The open descriptor keeps the data alive
        // after the name is gone.
        if (fdNamed >= 0)
            ::unlink(name.c_str());
        return fdNamed;
    }
    catch (...)
    {
        errno = ENOMEM;
        return -1;
    }
}

} // namespace

int CopyStreamToFile(int fdStream, const std::string& folder, TCopyFailure& eFailure) noexcept
{
    constexpr std::size_t kBufferBytes = std::size_t{1} << 20;
    // Set ahead for both early returns below; it also stays so on success, so eFailure means
    // something only with -1.
    eFailure = cfCreate;
    std::unique_ptr<unsigned char[]> pBuffer(new (std::nothrow) unsigned char[kBufferBytes]);
    if (!pBuffer)
    {
        errno = ENOMEM;
        return -1;
    }
    const int fd = MakeUnnamedFile(folder);
    if (fd < 0)
        return -1;
    for (;;)
    {
        const ssize_t iRead = ::read(fdStream, pBuffer.get(), kBufferBytes);
        if (iRead < 0 && errno == EINTR)
            continue;
        // End of stream, at once for an empty one. The descriptor then stands at the end of the
        // copied data.
        if (iRead == 0)
            return fd;
        const bool bRead = iRead > 0;
        if (!bRead || !WriteAll(fd, pBuffer.get(), static_cast<std::size_t>(iRead), nullptr))
        {
            eFailure = bRead ? cfWrite : cfRead;
            const int iError = errno;
            ::close(fd);
            errno = iError;
            return -1;
        }
    }
}

bool WriteAll(int fd, const void* pData, std::size_t iBytes, const std::uint64_t* pOffset) noexcept
{
    const auto* p = static_cast<const unsigned char*>(pData);
    // The offset advances in a local copy; the caller's value stays unchanged.
    std::uint64_t iOffset = pOffset != nullptr ? *pOffset : 0;
    while (iBytes > 0)
    {
        const ssize_t iWritten = pOffset != nullptr
                                     ? ::pwrite(fd, p, iBytes, static_cast<off_t>(iOffset))
                                     : ::write(fd, p, iBytes);
        if (iWritten < 0 && errno == EINTR)
            continue;
        if (iWritten <= 0)
        {
            // Nothing taken and no reason given: the device's failure.
            if (iWritten == 0)
                errno = EIO;
            return false;
        }
        p += iWritten;
        iBytes -= static_cast<std::size_t>(iWritten);
        iOffset += static_cast<std::uint64_t>(iWritten);
    }
    return true;
}
