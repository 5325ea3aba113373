// The block file: "BLOW", a 32-byte header and the elements as little-endian doubles.

#include "signal/Block.h"

#include "base/AtomicFile.h"
#include "base/RegularFile.h"

#include <bit>
#include <cstring>
#include <vector>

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

// A descriptor closed when it goes out of scope.
class TReadFile
{
public:
    explicit TReadFile(const std::string& name) : m_iFd(OpenRegularFile(name, m_iSize)) {}
    ~TReadFile()
    {
        if (m_iFd >= 0)
            ::close(m_iFd);
    }
    TReadFile(const TReadFile&) = delete;
    TReadFile& operator=(const TReadFile&) = delete;

    // Filled by the open, so declared before the descriptor.
    std::int64_t m_iSize = 0;
    int m_iFd;
};
} // namespace

BlockFileHeader::BlockFileHeader(const std::string& name)
{
    const TReadFile file(name);
    unsigned char bytes[HeaderSize] = {};
    if (file.m_iFd < 0 || ReadAt(file.m_iFd, bytes, HeaderSize, 0) != std::size_t{HeaderSize})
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
try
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

    TAtomicFile file;
    return file.Open(name) && file.Write(header, sizeof header) &&
           file.Write(pElements, nElements * sizeof(double)) && file.Commit();
}
catch (...)
{
    // Only the copy made on a big-endian machine can throw; nothing was written then.
    return false;
}

bool Block::Load(const std::string& name, int iStart, int iCount)
try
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

    // Only a regular file: a FIFO would keep the load waiting for a writer.
    const TReadFile file(name);
    if (file.m_iFd < 0 || file.m_iSize < header.iHeaderSize + ElementSize * header.iCount)
        return false;

    // Read into a block of its own, so that a failed read leaves this one as it was.
    Block loaded(iCount);
    const auto nBytes = static_cast<std::size_t>(ElementSize * iCount);
    if (ReadAt(file.m_iFd, loaded.Data(), nBytes, header.iHeaderSize + ElementSize * iStart) !=
        nBytes)
        return false;
    FromFileOrder(loaded.Data(), static_cast<std::size_t>(iCount));
    loaded.m_dStart = header.dStart;
    loaded.m_dStep = header.dStep;
    loaded.m_bAux = header.bAux;
    loaded.m_eDomain = static_cast<TDomain>(header.eDomain);
    *this = std::move(loaded);
    return true;
}
catch (...)
{
    // A block too large for the memory at hand: the load fails and this block stays as it was.
    return false;
}
