// The block file: "BLOW", a 32-byte header and the elements as little-endian doubles.

#include "signal/Block.h"

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr char Magic[4] = {'B', 'L', 'O', 'W'};
constexpr int HeaderSize = 32;
constexpr std::int64_t ElementSize = 8;

void PutUint64(unsigned char* p, std::uint64_t u, int nBytes)
{
    for (int i = 0; i < nBytes; ++i)
        p[i] = static_cast<unsigned char>(u >> (8 * i));
}

std::uint64_t GetUint64(const unsigned char* p, int nBytes)
{
    std::uint64_t u = 0;
    for (int i = 0; i < nBytes; ++i)
        u |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return u;
}

std::int32_t GetInt32(const unsigned char* p)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(GetUint64(p, 4)));
}

// The elements as they are stored: the doubles' own bytes on a little-endian machine.
void ToFileOrder(double* p, std::size_t n)
{
    if constexpr (std::endian::native != std::endian::little)
        for (std::size_t i = 0; i < n; ++i)
        {
            unsigned char bytes[8];
            PutUint64(bytes, std::bit_cast<std::uint64_t>(p[i]), 8);
            std::memcpy(&p[i], bytes, 8);
        }
}

void FromFileOrder(double* p, std::size_t n)
{
    if constexpr (std::endian::native != std::endian::little)
        for (std::size_t i = 0; i < n; ++i)
        {
            unsigned char bytes[8];
            std::memcpy(bytes, &p[i], 8);
            p[i] = std::bit_cast<double>(GetUint64(bytes, 8));
        }
}

bool WriteAll(int fd, const void* pData, std::size_t nBytes)
{
    const auto* p = static_cast<const unsigned char*>(pData);
    while (nBytes > 0)
    {
        const ssize_t nWritten = ::write(fd, p, nBytes);
        if (nWritten < 0 && errno == EINTR)
            continue;
        if (nWritten <= 0)
            return false;
        p += nWritten;
        nBytes -= static_cast<std::size_t>(nWritten);
    }
    return true;
}

// Creates a new file beside the target, in the same folder so that the final rename cannot
// cross file systems. Returns -1 when no file can be created there.
int CreateTemporary(const std::filesystem::path& target, std::string& tempName)
{
    static std::atomic<unsigned> s_uCounter{0};
    std::filesystem::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    for (int iAttempt = 0; iAttempt < 100; ++iAttempt)
    {
        const std::string leaf = ".kvblock-" + std::to_string(::getpid()) + "-" +
                                 std::to_string(s_uCounter.fetch_add(1)) + ".tmp";
        tempName = (folder / leaf).string();
        const int fd = ::open(tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}
} // namespace

BlockFileHeader::BlockFileHeader(const std::string& name)
{
    std::ifstream file(name, std::ios::binary);
    unsigned char bytes[HeaderSize] = {};
    file.read(reinterpret_cast<char*>(bytes), HeaderSize);
    if (!file || file.gcount() != HeaderSize)
        return;
    std::memcpy(magic, bytes, 4);
    iCount = GetInt32(bytes + 4);
    iHeaderSize = GetInt32(bytes + 8);
    dStart = std::bit_cast<double>(GetUint64(bytes + 12, 8));
    dStep = std::bit_cast<double>(GetUint64(bytes + 20, 8));
    eDomain = bytes[28];
    bAux = bytes[29];
    bValid = std::memcmp(magic, Magic, 4) == 0;
}

bool Block::Save(const std::string& name) const
{
    unsigned char header[HeaderSize] = {};
    std::memcpy(header, Magic, 4);
    PutUint64(header + 4, static_cast<std::uint32_t>(m_iSize), 4);
    PutUint64(header + 8, static_cast<std::uint32_t>(HeaderSize), 4);
    PutUint64(header + 12, std::bit_cast<std::uint64_t>(m_dStart), 8);
    PutUint64(header + 20, std::bit_cast<std::uint64_t>(m_dStep), 8);
    header[28] = static_cast<unsigned char>(m_eDomain);
    header[29] = m_bAux;

    const std::size_t nElements = m_iSize > 0 ? static_cast<std::size_t>(m_iSize) : 0;
    std::vector<double> swapped;
    const double* pElements = Data();
    if constexpr (std::endian::native != std::endian::little)
    {
        swapped.assign(Data(), Data() + nElements);
        ToFileOrder(swapped.data(), nElements);
        pElements = swapped.data();
    }

    // The file is written under a temporary name and renamed into place only once every byte
    // is on disk, so a failed save never leaves a half-written file nor harms the old one.
    std::string tempName;
    const int fd = CreateTemporary(name, tempName);
    if (fd < 0)
        return false;
    bool bGood =
        WriteAll(fd, header, sizeof header) && WriteAll(fd, pElements, nElements * sizeof(double));
    // A file that is replaced keeps its permissions, as it would when overwritten in place.
    struct stat existing;
    if (bGood && ::stat(name.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(fd, existing.st_mode & 07777);
    bGood = bGood && ::fsync(fd) == 0;
    bGood = ::close(fd) == 0 && bGood;
    bGood = bGood && ::rename(tempName.c_str(), name.c_str()) == 0;
    if (!bGood)
        ::unlink(tempName.c_str());
    return bGood;
}

bool Block::Load(const std::string& name, int iStart, int iCount)
{
    const BlockFileHeader header(name);
    if (!header.bValid)
        return false;
    // A header size below 32 would put the elements inside the header, a negative count or
    // start outside the file: what such a load read would be garbage.
    if (header.iHeaderSize < HeaderSize || header.iCount < 0 || iStart < 0)
        return false;
    if (iCount < 0)
        iCount = header.iCount - iStart;
    if (iCount <= 0)
        return false;
    // Only stored elements are read: the requested range must lie within the announced count,
    // and the file must hold every element its header announces.
    if (static_cast<std::int64_t>(iStart) + iCount > header.iCount)
        return false;

    std::ifstream file(name, std::ios::binary | std::ios::ate);
    if (!file)
        return false;
    const std::int64_t iFileSize = file.tellg();
    if (iFileSize < header.iHeaderSize + ElementSize * header.iCount)
        return false;
    file.seekg(header.iHeaderSize + ElementSize * iStart);

    // Read into a block of its own, so that a failed read leaves this one as it was.
    Block loaded(iCount);
    const std::streamsize nBytes = static_cast<std::streamsize>(ElementSize * iCount);
    file.read(reinterpret_cast<char*>(loaded.Data()), nBytes);
    if (!file || file.gcount() != nBytes)
        return false;
    FromFileOrder(loaded.Data(), static_cast<std::size_t>(iCount));
    loaded.m_dStart = header.dStart;
    loaded.m_dStep = header.dStep;
    loaded.m_bAux = header.bAux;
    loaded.m_eDomain = static_cast<TDomain>(header.eDomain);
    *this = std::move(loaded);
    return true;
}
