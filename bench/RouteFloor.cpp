// The least any route command can do, as a process of its own: read the source file whole and
// put a file of the result's size at the target safely (written to a temporary in the target's
// folder, flushed to the disk, renamed over the target, the folder flushed). Its result is the
// 16-bit stereo WAV of the same length and rate with the source's one channel in both, so that
// every byte of it is made from the source and every page of it is written, as the route's are.
// kirvane_bench_command runs it beside kirvane-render route; what the command takes beyond it
// is the render and what the process spends around it.
//
// Each step is done the quickest way known on this system, so that the floor is one: the two
// buffers are asked for 2 MB pages, the file takes writes of 1 MiB with the disk asked to start
// writing out after each, and the file the rename replaces gives its space back on a thread of
// its own. Without these the floor is slower than the command.
//
//     kirvane-route-floor SOURCE.wav RESULT.wav

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace
{
// The canonical header of a 16-bit PCM WAV file: the data starts at this offset.
constexpr std::size_t HeaderBytes = 44;
constexpr std::size_t HugePage = std::size_t{2} << 20;
constexpr std::size_t PieceBytes = std::size_t{1} << 20;

bool Fail(const char* pszWhat, const std::string& path)
{
    std::fprintf(stderr, "kirvane-route-floor: %s %s: %s\n", pszWhat, path.c_str(),
                 std::strerror(errno));
    return false;
}

// iBytes of memory on 2 MB pages where the kernel gives them; never freed, as the process ends
// right after using it.
unsigned char* LargeBuffer(std::size_t iBytes)
{
    const std::size_t iWhole = (iBytes + HugePage - 1) / HugePage * HugePage;
    void* p = std::aligned_alloc(HugePage, iWhole);
    if (p == nullptr)
    {
        std::fprintf(stderr, "kirvane-route-floor: out of memory\n");
        std::exit(1);
    }
    ::madvise(p, iWhole, MADV_HUGEPAGE);
    return static_cast<unsigned char*>(p);
}

bool ReadWhole(const std::string& path, unsigned char*& pData, std::size_t& iSize)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info;
    if (fd < 0 || ::fstat(fd, &info) != 0)
        return Fail("cannot open", path);
    iSize = static_cast<std::size_t>(info.st_size);
    pData = LargeBuffer(iSize);
    for (std::size_t iDone = 0; iDone < iSize;)
    {
        const ssize_t iRead = ::read(fd, pData + iDone, iSize - iDone);
        if (iRead <= 0)
            return Fail("cannot read", path);
        iDone += static_cast<std::size_t>(iRead);
    }
    ::close(fd);
    return true;
}

void Put32(unsigned char* p, std::uint32_t iValue)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(iValue >> (8 * i));
}

void Put16(unsigned char* p, std::uint16_t iValue)
{
    p[0] = static_cast<unsigned char>(iValue);
    p[1] = static_cast<unsigned char>(iValue >> 8);
}

// The stereo result of a mono 16-bit source whose samples follow its 44-byte header.
unsigned char* MakeResult(const unsigned char* pSource, std::size_t iSourceSize, std::size_t& iSize)
{
    const std::size_t iFrames = (iSourceSize - HeaderBytes) / 2;
    const std::uint32_t iRate = static_cast<std::uint32_t>(pSource[24]) |
                                static_cast<std::uint32_t>(pSource[25]) << 8 |
                                static_cast<std::uint32_t>(pSource[26]) << 16 |
                                static_cast<std::uint32_t>(pSource[27]) << 24;
    iSize = HeaderBytes + 4 * iFrames;
    unsigned char* p = LargeBuffer(iSize);
    std::memcpy(p, "RIFF", 4);
    Put32(p + 4, static_cast<std::uint32_t>(iSize - 8));
    std::memcpy(p + 8, "WAVEfmt ", 8);
    Put32(p + 16, 16);
    Put16(p + 20, 1);
    Put16(p + 22, 2);
    Put32(p + 24, iRate);
    Put32(p + 28, iRate * 4);
    Put16(p + 32, 4);
    Put16(p + 34, 16);
    std::memcpy(p + 36, "data", 4);
    Put32(p + 40, static_cast<std::uint32_t>(4 * iFrames));
    const unsigned char* pIn = pSource + HeaderBytes;
    unsigned char* pOut = p + HeaderBytes;
    for (std::size_t i = 0; i < iFrames; ++i)
    {
        std::memcpy(pOut + 4 * i, pIn + 2 * i, 2);
        std::memcpy(pOut + 4 * i + 2, pIn + 2 * i, 2);
    }
    return p;
}

std::string FolderOf(const std::string& path)
{
    const std::size_t iSlash = path.find_last_of('/');
    return iSlash == std::string::npos ? "." : iSlash == 0 ? "/" : path.substr(0, iSlash);
}

bool WriteSafely(const std::string& path, const unsigned char* pData, std::size_t iSize)
{
    const std::string temporary = path + ".floor-tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return Fail("cannot create", temporary);
    for (std::size_t iDone = 0; iDone < iSize;)
    {
        const ssize_t iWritten = ::write(fd, pData + iDone, std::min(PieceBytes, iSize - iDone));
        if (iWritten <= 0)
            return Fail("cannot write", temporary);
        iDone += static_cast<std::size_t>(iWritten);
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0)
        return Fail("cannot write", temporary);
    // Held open, the replaced file is freed when the handle closes rather than in the rename.
    const int iReplaced = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return Fail("cannot rename over", path);
    if (iReplaced >= 0)
        std::thread([iReplaced] { ::close(iReplaced); }).detach();
    const std::string folder = FolderOf(path);
    const int iFolder = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (iFolder < 0 || ::fsync(iFolder) != 0)
        return Fail("cannot flush", folder);
    ::close(iFolder);
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: kirvane-route-floor SOURCE.wav RESULT.wav\n");
        return 2;
    }
    unsigned char* pSource = nullptr;
    std::size_t iSourceSize = 0;
    if (!ReadWhole(argv[1], pSource, iSourceSize))
        return 1;
    if (iSourceSize < HeaderBytes || std::memcmp(pSource + 8, "WAVE", 4) != 0)
    {
        std::fprintf(stderr, "kirvane-route-floor: %s is not a plain WAV file\n", argv[1]);
        return 1;
    }
    std::size_t iResultSize = 0;
    const unsigned char* pResult = MakeResult(pSource, iSourceSize, iResultSize);
    return WriteSafely(argv[2], pResult, iResultSize) ? 0 : 1;
}
