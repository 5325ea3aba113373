#include "sound/WaveWriter.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr std::size_t kHeaderBytes = 44;
// Values handed to one fwrite call.
constexpr std::int32_t kRunValues = 32678;

// The fixed bytes of every header: identifiers, format chunk size 16 and format tag 1. Block
// align 1 and 8 bits per sample are placeholders that are always overwritten.
constexpr unsigned char kHeaderTemplate[kHeaderBytes] = {
    'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16,  0,   0, 0, 1, 0,
    0,   0,   0,   0,   0, 0, 0, 0, 0,   0,   1,   0,   8,   0,   'd', 'a', 't', 'a', 0, 0, 0, 0};

void Put16(unsigned char* p, std::uint16_t iValue)
{
    p[0] = static_cast<unsigned char>(iValue & 0xFF);
    p[1] = static_cast<unsigned char>(iValue >> 8);
}

void Put32(unsigned char* p, std::uint32_t iValue)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>((iValue >> (8 * i)) & 0xFF);
}

void FillHeader(unsigned char* pHeader, std::int32_t iCount, int iChannels, std::int32_t iRate)
{
    std::memcpy(pHeader, kHeaderTemplate, kHeaderBytes);
    const std::uint16_t iBitsPerSample = 16;
    const std::uint16_t iBytesPerSample = iBitsPerSample / 8;
    const auto iChannels16 = static_cast<std::uint16_t>(iChannels);
    const auto iBlockAlign = static_cast<std::uint16_t>(iChannels16 * iBytesPerSample);
    const auto iRate32 = static_cast<std::uint32_t>(iRate);
    const std::uint32_t iDataBytes = static_cast<std::uint32_t>(iCount) * iBytesPerSample;
    Put32(pHeader + 4, iDataBytes + 36);
    Put16(pHeader + 22, iChannels16);
    Put32(pHeader + 24, iRate32);
    Put32(pHeader + 28, iBlockAlign * iRate32);
    Put16(pHeader + 32, iBlockAlign);
    Put16(pHeader + 34, iBitsPerSample);
    Put32(pHeader + 40, iDataBytes);
}

// Writes m values as little-endian 16-bit numbers; on a little-endian machine straight from
// the caller's buffer.
bool WriteRun(std::FILE* pFile, const std::int16_t* pValues, std::size_t m)
{
    if constexpr (std::endian::native == std::endian::little)
    {
        return std::fwrite(pValues, 2, m, pFile) == m;
    }
    else
    {
        std::unique_ptr<unsigned char[]> pBytes(new unsigned char[2 * m]);
        for (std::size_t i = 0; i < m; ++i)
            Put16(pBytes.get() + 2 * i, static_cast<std::uint16_t>(pValues[i]));
        return std::fwrite(pBytes.get(), 2, m, pFile) == m;
    }
}

// A save through a symbolic link replaces the file the link points to and keeps the link.
std::string ResolveTarget(const std::string& fileName)
{
    struct stat info;
    if (::lstat(fileName.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
    {
        if (char* pszReal = ::realpath(fileName.c_str(), nullptr))
        {
            std::string real(pszReal);
            std::free(pszReal);
            return real;
        }
    }
    return fileName;
}

// Creates a new file beside target for the data; mode 0666 lets the umask decide as for any new
// file. Returns the descriptor and its name, or -1.
int CreateTemporary(const std::string& target, std::string& tempName)
{
    static std::atomic<unsigned> iSerial{0};
    for (int iTry = 0; iTry < 100; ++iTry)
    {
        tempName = target + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(iSerial++);
        const int fd = ::open(tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

bool WriteWave(const std::string& fileName, const std::int16_t* pValues, std::int32_t iCount,
               int iChannels, std::int32_t iRate, TSoundPrompts& prompts)
{
    const auto CanNotCreate = [&]()
    {
        prompts.ShowError("Can not create " + fileName, "Error");
        return false;
    };
    if (iCount < 0 || (iCount > 0 && pValues == nullptr))
        return false;

    // What opening the name for writing would refuse, the save refuses too, before anything
    // is written: a folder, or an existing file we may not write.
    const std::string target = ResolveTarget(fileName);
    struct stat existing;
    const bool bExists = ::stat(target.c_str(), &existing) == 0;
    if (bExists && (S_ISDIR(existing.st_mode) || ::access(target.c_str(), W_OK) != 0))
        return CanNotCreate();

    // A device or a pipe (say /dev/stdout) cannot be replaced by renaming a file over it, and
    // must not be: it is written straight through.
    const bool bInPlace = bExists && !S_ISREG(existing.st_mode);
    std::string tempName;
    std::FILE* pFile = nullptr;
    if (bInPlace)
    {
        pFile = std::fopen(target.c_str(), "wb");
        if (pFile == nullptr)
            return CanNotCreate();
    }
    else
    {
        const int fd = CreateTemporary(target, tempName);
        if (fd < 0)
            return CanNotCreate();
        if (bExists)
            ::fchmod(fd, existing.st_mode & 07777);
        pFile = ::fdopen(fd, "wb");
        if (pFile == nullptr)
        {
            ::close(fd);
            ::unlink(tempName.c_str());
            return CanNotCreate();
        }
    }

    unsigned char aHeader[kHeaderBytes];
    FillHeader(aHeader, iCount, iChannels, iRate);
    bool bWritten = std::fwrite(aHeader, kHeaderBytes, 1, pFile) == 1;
    for (std::int32_t k = 0; bWritten && k < iCount;)
    {
        const std::int32_t m = std::min(iCount - k, kRunValues);
        bWritten = WriteRun(pFile, pValues + k, static_cast<std::size_t>(m));
        k += m;
    }
    // A full disk may only show when the stream's buffer is flushed, or when the data reaches
    // the disk; the file is renamed into place only after both.
    bWritten = bWritten && std::fflush(pFile) == 0 && (bInPlace || ::fsync(::fileno(pFile)) == 0);
    bWritten = (std::fclose(pFile) == 0) && bWritten;
    if (!bInPlace)
        bWritten = bWritten && std::rename(tempName.c_str(), target.c_str()) == 0;
    if (!bWritten)
    {
        if (!bInPlace)
            ::unlink(tempName.c_str());
        prompts.ShowError("Can not write " + fileName, "Error");
        return false;
    }
    return true;
}
