#include "sound/WaveWriter.h"

#include "base/AtomicFile.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace
{

constexpr std::size_t kHeaderBytes = 44;
// Values converted per write where the machine's byte order is not the file's.
constexpr std::int32_t kRunValues = 32768;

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

// Sends n values as little-endian 16-bit numbers: send(pBytes, iBytes, iValue) takes the bytes
// of the values from value iValue on. On a little-endian machine they go straight from the
// caller's buffer in one piece, with no copy, and the file writer sends them on in the pieces
// that suit the disk.
template <typename TSend> bool SendValues(const std::int16_t* pValues, std::int32_t n, TSend send)
{
    if constexpr (std::endian::native == std::endian::little)
    {
        return send(pValues, 2 * static_cast<std::size_t>(n), 0);
    }
    else
    {
        const std::unique_ptr<unsigned char[]> pBytes(
            new (std::nothrow) unsigned char[2 * static_cast<std::size_t>(kRunValues)]);
        if (!pBytes)
            return false;
        for (std::int32_t k = 0; k < n;)
        {
            const std::int32_t m = std::min(n - k, kRunValues);
            for (std::int32_t i = 0; i < m; ++i)
                Put16(pBytes.get() + 2 * i, static_cast<std::uint16_t>(pValues[k + i]));
            if (!send(pBytes.get(), 2 * static_cast<std::size_t>(m), k))
                return false;
            k += m;
        }
        return true;
    }
}

} // namespace

std::string WaveFormatProblem(int iChannels, int iBytes, std::int64_t iRate)
{
    if (iChannels < 1 || iChannels > 2)
        return "a WAV result has one or two channels, not " + std::to_string(iChannels);
    if (iRate < 1 || iRate * iChannels * iBytes > std::int64_t{UINT32_MAX})
        return "a rate of " + std::to_string(iRate) +
               " samples per second does not fit a WAV file's header";
    return {};
}

std::string WaveLimitProblem(std::int64_t iCount, int iChannels, std::int64_t iRate)
{
    if (std::string problem = WaveFormatProblem(iChannels, 2, iRate); !problem.empty())
        return problem;
    if (2 * iCount + 36 > std::int64_t{UINT32_MAX})
        return "its " + std::to_string(iCount) +
               " values are more than a WAV file can hold (at most " +
               std::to_string((std::int64_t{UINT32_MAX} - 36) / 2) + ")";
    return {};
}

bool TWaveStream::Open(const std::string& fileName, std::int32_t iCount, int iChannels,
                       std::int32_t iRate, TSoundPrompts& prompts)
{
    m_File.Abandon();
    m_bFailed = false;
    if (iCount < 0)
        return false;
    m_Name = fileName;
    const std::string problem = WaveLimitProblem(iCount, iChannels, iRate);
    if (!problem.empty())
    {
        prompts.ShowError("Can not write " + fileName + ": " + problem, "Error");
        return false;
    }
    if (!m_File.Open(fileName))
    {
        prompts.ShowFileError("Can not create " + fileName, "Error", m_File.Error());
        return false;
    }
    unsigned char aHeader[kHeaderBytes];
    FillHeader(aHeader, iCount, iChannels, iRate);
    // Held back until the first appending write (or Commit), which puts it at the start: the
    // values' writes by place do not move where that goes.
    m_bFailed = !m_File.Write(aHeader, kHeaderBytes);
    return true;
}

bool TWaveStream::WriteValues(std::int32_t iFirst, const std::int16_t* pValues,
                              std::int32_t iValues) noexcept
{
    const auto Append = [&](const void* pBytes, std::size_t iBytes, std::int32_t)
    { return m_File.Write(pBytes, iBytes); };
    const auto Place = [&](const void* pBytes, std::size_t iBytes, std::int32_t iValue)
    {
        const std::uint64_t iValueAt =
            static_cast<std::uint64_t>(iFirst) + static_cast<std::uint64_t>(iValue);
        return m_File.WriteAt(kHeaderBytes + 2 * iValueAt, pBytes, iBytes);
    };
    const bool bWritten =
        IsPositional() ? SendValues(pValues, iValues, Place) : SendValues(pValues, iValues, Append);
    if (!bWritten)
        m_bFailed = true;
    return bWritten;
}

bool TWaveStream::Commit(TSoundPrompts& prompts)
{
    if (!m_bFailed && m_File.Commit())
        return true;
    m_File.Abandon();
    // No reason when the values could not be converted; the file itself then never failed.
    prompts.ShowFileError("Can not write " + m_Name, "Error", m_File.Error());
    return false;
}

bool WriteWave(const std::string& fileName, const std::int16_t* pValues, std::int32_t iCount,
               int iChannels, std::int32_t iRate, TSoundPrompts& prompts)
{
    if (iCount < 0 || (iCount > 0 && pValues == nullptr))
        return false;
    try
    {
        TWaveStream stream;
        if (!stream.Open(fileName, iCount, iChannels, iRate, prompts))
            return false;
        stream.WriteValues(0, pValues, iCount);
        return stream.Commit(prompts);
    }
    catch (...)
    {
        // Only the messages can throw (out of memory for their text); the file is not in place.
        return false;
    }
}
