#include "sound/WaveReader.h"

#include "base/LargeMemory.h"
#include "base/Parallel.h"
#include "base/RegularFile.h"
#include "sound/SoundFile.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include <unistd.h>

namespace
{

constexpr std::size_t kScanBytes = 10000;
constexpr std::size_t kFormatBytes = 18;
// The last two bytes of the record (the extension size) are never used, so a file whose format
// record ends after 16 bytes is still complete.
constexpr std::size_t kFormatBytesUsed = 16;
// Frames of sound data taken from the file per read: 64 KiB at four bytes a frame.
constexpr std::size_t kBlockFrames = 16384;
// The pieces a split read hands out to its threads; a read of less than two is not split.
constexpr std::size_t kPieceBytes = std::size_t{256} << 10;

const char* const kFormatMessage = "Unexpected kind of data - format is not supported!";

struct TFileCloser
{
    void operator()(std::FILE* pFile) const { std::fclose(pFile); }
};
using TFilePtr = std::unique_ptr<std::FILE, TFileCloser>;

// A regular file opened for buffered binary reading; a directory reads nothing, and a FIFO or a
// device could block or never end.
TFilePtr OpenForReading(const std::string& fileName, std::int64_t& iFileSize)
{
    const int fd = OpenRegularFile(fileName, iFileSize);
    if (fd < 0)
        return nullptr;
    std::FILE* pFile = ::fdopen(fd, "rb");
    if (pFile == nullptr)
        ::close(fd);
    return TFilePtr(pFile);
}

std::uint16_t Get16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t Get32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The first position p from 0 through n-5 where the four bytes equal the tag, or -1.
std::int64_t FindTag(const unsigned char* pBuffer, std::size_t n, const char* pszTag)
{
    for (std::size_t p = 0; p + 5 <= n; ++p)
        if (std::memcmp(pBuffer + p, pszTag, 4) == 0)
            return static_cast<std::int64_t>(p);
    return -1;
}

// Where a RIFF/WAVE file's "fmt " and "data" chunks start, as a walk over its chunk list from
// the start finds them within the n scanned bytes: true, with the positions of their four-byte
// tags, when the file begins with "RIFF", a size and "WAVE", and chunk headers follow one another,
// each after the last one's content and pad byte, up to both chunks (the first of each kind).
// A file the walk cannot read so (another header, a chunk identifier that is not text, a size
// that leads past the scanned bytes) is left to the byte-wise search.
bool WalkChunks(const unsigned char* pBuffer, std::size_t n, std::int64_t& iFormatTag,
                std::int64_t& iDataTag)
{
    if (n < 12 || std::memcmp(pBuffer, "RIFF", 4) != 0 || std::memcmp(pBuffer + 8, "WAVE", 4) != 0)
        return false;
    iFormatTag = -1;
    iDataTag = -1;
    std::size_t p = 12;
    while (p + 8 <= n)
    {
        const unsigned char* pId = pBuffer + p;
        if (!std::all_of(pId, pId + 4, [](unsigned char c) { return c >= 0x20 && c <= 0x7E; }))
            return false;
        if (iFormatTag < 0 && std::memcmp(pId, "fmt ", 4) == 0)
            iFormatTag = static_cast<std::int64_t>(p);
        if (iDataTag < 0 && std::memcmp(pId, "data", 4) == 0)
            iDataTag = static_cast<std::int64_t>(p);
        if (iFormatTag >= 0 && iDataTag >= 0)
            return true;
        const std::uint64_t iSize = Get32(pId + 4);
        p += 8 + static_cast<std::size_t>(iSize + (iSize & 1));
    }
    return false;
}

// Channel c of iFrames frames of F bytes each with B bytes per sample, as 16-bit samples. A
// constant frame size lets the compiler turn the loop into vector code.
template <std::size_t F, int B>
void DecodeChannel(const unsigned char* pFrames, std::size_t iFrames, int c, std::int16_t* pOut)
{
    const unsigned char* pIn = pFrames + B * c;
    for (std::size_t k = 0; k < iFrames; ++k, pIn += F)
    {
        if constexpr (B == 1)
            pOut[k] = static_cast<std::int16_t>((pIn[0] - 128) * 256);
        else
            pOut[k] = static_cast<std::int16_t>(Get16(pIn));
    }
}

void DecodeFrames(const unsigned char* pFrames, std::size_t iFrames, int b, int f, int c,
                  std::int16_t* pOut)
{
    if (b == 2 && f == 2)
        DecodeChannel<2, 2>(pFrames, iFrames, c, pOut);
    else if (b == 2)
        DecodeChannel<4, 2>(pFrames, iFrames, c, pOut);
    else if (f == 1)
        DecodeChannel<1, 1>(pFrames, iFrames, c, pOut);
    else if (f == 2)
        DecodeChannel<2, 1>(pFrames, iFrames, c, pOut);
    else if (f == 3)
        DecodeChannel<3, 1>(pFrames, iFrames, c, pOut);
    else
        DecodeChannel<4, 1>(pFrames, iFrames, c, pOut);
}

// Reads iBytes of the file from iOffset straight into pOut. A large read is split into pieces
// shared out among every core, so that copying out of the page cache, and the first touch of
// the destination's fresh pages, run on all of them; the worker pool's threads, made and woken
// for the read, are then ready for the pass that follows. Returns the bytes read from the start
// without a gap: the file's early end, or a failed read, stops the count there.
std::size_t ReadInto(int fd, std::int64_t iOffset, std::size_t iBytes, unsigned char* pOut)
{
    // A WAV file's data is at most 4 GiB: 16,384 pieces.
    const std::size_t iCount = std::max<std::size_t>(1, iBytes / kPieceBytes);
    // Where piece w starts; the last piece takes what the division leaves over.
    const auto Start = [&](std::size_t w) { return w == iCount ? iBytes : iBytes / iCount * w; };
    std::vector<std::size_t> got(iCount, 0);
    ShareParts(ResolveThreadCount(0), static_cast<int>(iCount),
               [&](int iPiece, int)
               {
                   const auto w = static_cast<std::size_t>(iPiece);
                   got[w] = ReadAt(fd, pOut + Start(w), Start(w + 1) - Start(w),
                                   iOffset + static_cast<std::int64_t>(Start(w)));
               });
    std::size_t iDone = 0;
    for (std::size_t w = 0; w < iCount; ++w)
    {
        iDone += got[w];
        if (got[w] < Start(w + 1) - Start(w))
            break;
    }
    return iDone;
}

} // namespace

std::int32_t WaveFrameCount(std::int64_t iDataSize, int iFrameBytes)
{
    if (iDataSize <= 0 || iFrameBytes <= 0)
        return 0;
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(iDataSize / iFrameBytes, std::numeric_limits<std::int32_t>::max()));
}

TWaveHeader ScanWaveHeader(const std::string& fileName)
{
    TWaveHeader header;
    std::int64_t iFileSize = 0;
    TFilePtr file = OpenForReading(fileName, iFileSize);
    if (!file)
        return header;

    unsigned char aBuffer[kScanBytes];
    const std::size_t n = std::fread(aBuffer, 1, kScanBytes, file.get());
    std::clearerr(file.get());

    // A file whose chunks can be walked is read by its chunk list, so that a tag's bytes inside
    // another chunk (a comment that says "metadata") are not taken for the tag; any other file
    // is read by the first occurrence of each tag.
    std::int64_t p = -1;
    std::int64_t q = -1;
    if (!WalkChunks(aBuffer, n, p, q))
    {
        p = FindTag(aBuffer, n, "fmt ");
        q = FindTag(aBuffer, n, "data");
    }
    if (p < 0)
        return header;
    unsigned char aRecord[kFormatBytes] = {};
    if (::fseeko(file.get(), static_cast<off_t>(p + 8), SEEK_SET) != 0 ||
        std::fread(aRecord, 1, kFormatBytes, file.get()) < kFormatBytesUsed)
        return header;
    TWaveFormat& format = header.m_Format;
    format.m_iFormatTag = Get16(aRecord + 0);
    format.m_iChannels = Get16(aRecord + 2);
    format.m_iSamplesPerSec = Get32(aRecord + 4);
    format.m_iAvgBytesPerSec = Get32(aRecord + 8);
    format.m_iBlockAlign = Get16(aRecord + 12);
    format.m_iBitsPerSample = Get16(aRecord + 14);
    format.m_iExtraSize = Get16(aRecord + 16);

    if (q < 0 || static_cast<std::size_t>(q) + 8 > n)
        return header;
    // The size field is taken as unsigned: a negative value read as signed is a huge size, and
    // the limit to the file's own length turns either into the bytes actually present.
    const std::int64_t iAnnounced = Get32(aBuffer + q + 4);
    const std::int64_t iOffset = q + 8;
    const std::int64_t iPresent = std::max<std::int64_t>(iFileSize - iOffset, 0);
    header.m_iDataOffset = iOffset;
    header.m_iDataSize = std::min(iAnnounced, iPresent);
    return header;
}

namespace
{
// The sample formats this reader converts: one or two bytes a sample (bits divided by 8, the
// remainder dropped) in frames of one to four bytes, at a rate a sample count can hold.
bool SampleFormatAccepted(const TWaveFormat& format)
{
    const int b = format.m_iBitsPerSample / 8;
    const int f = format.m_iChannels * b;
    const bool bRateUsable =
        format.m_iSamplesPerSec >= 1 &&
        format.m_iSamplesPerSec <=
            static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
    return (b == 1 || b == 2) && f >= 1 && f <= 4 && bRateUsable;
}

// Whether the file is one this reader takes: its header was found and its format is accepted.
bool TakesWaveFile(const TWaveHeader& header)
{
    return header.m_iDataSize != 0 && SampleFormatAccepted(header.m_Format);
}

// The message of a file that cannot be read, a read of no file shows none; a front end on a
// terminal adds the system's reason when the file would not even open.
void ShowCanNotLoad(const std::string& fileName, TSoundPrompts& prompts)
{
    if (!fileName.empty())
        prompts.ShowFileError("Can not load " + fileName, "Error", OpenForReadingError(fileName));
}

// Takes the channel of a file of iChannels channels into LastChannel: iChannel < 0 takes the
// only channel, or asks when there are two, and receives the one taken; 0 or more names the
// channel, which the file must have. False when the read ends here, with a message only for a
// file that claims no channels at all, which is broken rather than lacking the one asked for.
bool ChooseChannel(const std::string& fileName, int iChannels, std::int32_t& iChannel,
                   TSoundPrompts& prompts)
{
    if (iChannel >= 0 && iChannels == 0)
    {
        prompts.ShowError(kFormatMessage, "Error");
        return false;
    }
    return TakeChannel(fileName, iChannels, iChannel, prompts);
}

// Channel c of the frames of f bytes (b bytes a sample) that follow in the file, read in blocks
// of whole frames into one buffer and decoded from there, up to n frames into pSamples. iRead
// receives the frames read; false when there is no memory for the buffer.
bool DecodeInBlocks(std::FILE* pFile, int b, int f, int c, std::int32_t n, std::int16_t* pSamples,
                    std::size_t& iRead)
{
    const std::size_t iFrameBytes = static_cast<std::size_t>(f);
    const std::unique_ptr<unsigned char[]> pBlock(
        new (std::nothrow) unsigned char[kBlockFrames * iFrameBytes]);
    if (!pBlock)
        return false;
    std::size_t i = 0;
    while (i < std::size_t(n))
    {
        const std::size_t iWanted = std::min(kBlockFrames, std::size_t(n) - i);
        const std::size_t iGot =
            std::fread(pBlock.get(), 1, iWanted * iFrameBytes, pFile) / iFrameBytes;
        DecodeFrames(pBlock.get(), iGot, b, f, c, pSamples + i);
        i += iGot;
        if (iGot < iWanted)
            break;
    }
    iRead = i;
    return true;
}

// Channel c of the n frames of the header's data chunk, f bytes a frame and b a sample, into
// pSamples; a file that ends early leaves silence behind, and a partial frame at its end is not
// used. False, with the message shown, when the file cannot be opened again or there is no
// memory to read it through.
bool ReadSamples(const std::string& fileName, const TWaveHeader& header, int b, int f, int c,
                 std::int32_t n, std::int16_t* pSamples, TSoundPrompts& prompts)
{
    std::int64_t iFileSize = 0;
    TFilePtr file = OpenForReading(fileName, iFileSize);
    if (!file || ::fseeko(file.get(), static_cast<off_t>(header.m_iDataOffset), SEEK_SET) != 0)
    {
        ShowCanNotLoad(fileName, prompts);
        return false;
    }
    std::size_t i = 0;
    if (b == 2 && f == 2 && std::endian::native == std::endian::little)
    {
        // One channel of 16-bit samples in the machine's own byte order is the data as stored.
        i = ReadInto(::fileno(file.get()), header.m_iDataOffset, 2 * std::size_t(n),
                     reinterpret_cast<unsigned char*>(pSamples)) /
            2;
    }
    else if (!DecodeInBlocks(file.get(), b, f, c, n, pSamples, i))
    {
        prompts.ShowOutOfMemory(fileName);
        return false;
    }
    std::fill(pSamples + i, pSamples + n, std::int16_t{0});
    return true;
}

std::unique_ptr<std::int16_t[]> ReadChannel(const std::string& fileName, std::int32_t& iCount,
                                            std::int32_t& iRate, std::int32_t& iChannel,
                                            TSoundPrompts& prompts)
{
    const TWaveHeader header = ScanWaveHeader(fileName);
    // A WAV file of 8- or 16-bit samples is read here; anything else goes to libsndfile first,
    // and what that cannot open is read here after all, so that its messages are the WAV
    // reader's.
    if (!fileName.empty() && !TakesWaveFile(header))
    {
        std::unique_ptr<std::int16_t[]> pDecoded;
        if (ReadDecodedChannel(fileName, iCount, iRate, iChannel, prompts, pDecoded))
            return pDecoded;
    }
    if (header.m_iDataSize == 0)
    {
        ShowCanNotLoad(fileName, prompts);
        return nullptr;
    }
    const TWaveFormat& format = header.m_Format;
    const int iChannels = format.m_iChannels;

    // The channel is chosen before the format is examined, so a two-channel file asks first.
    if (!ChooseChannel(fileName, iChannels, iChannel, prompts))
        return nullptr;
    const int c = iChannel;
    if (!SampleFormatAccepted(format))
    {
        prompts.ShowError(kFormatMessage, "Error");
        return nullptr;
    }
    // A prompts object that leaves the remembered channel as it was may leave one the file lacks.
    if (c < 0 || c >= iChannels)
        return nullptr;

    const int b = format.m_iBitsPerSample / 8;
    const int f = iChannels * b;
    const std::int32_t n = WaveFrameCount(header.m_iDataSize, f);
    // Left uninitialised: ReadSamples writes every sample, the read ones or silence.
    std::unique_ptr<std::int16_t[]> pSamples(new (std::nothrow) std::int16_t[std::size_t(n)]);
    if (!pSamples)
    {
        prompts.ShowOutOfMemory(fileName);
        return nullptr;
    }
    AdviseHugePages(pSamples.get(), 2 * std::size_t(n));
    if (!ReadSamples(fileName, header, b, f, c, n, pSamples.get(), prompts))
        return nullptr;

    iCount = n;
    iRate = static_cast<std::int32_t>(format.m_iSamplesPerSec);
    return pSamples;
}

} // namespace

std::unique_ptr<std::int16_t[]> ReadWave(const std::string& fileName, std::int32_t& iCount,
                                         std::int32_t& iRate, std::int32_t& iChannel,
                                         TSoundPrompts& prompts)
{
    // The reader reports by its result: whatever is thrown on the way (out of memory for a text,
    // say) becomes the message a failed load gives, as far as that can still be shown.
    try
    {
        return ReadChannel(fileName, iCount, iRate, iChannel, prompts);
    }
    catch (...)
    {
    }
    try
    {
        if (!fileName.empty())
            prompts.ShowError("Can not load " + fileName, "Error");
    }
    catch (...)
    {
    }
    return nullptr;
}

std::unique_ptr<std::int16_t[]> ReadWaveFrames(const std::string& fileName, std::int32_t& iValues,
                                               int& iChannels, std::int32_t& iRate)
{
    try
    {
        const TWaveHeader header = ScanWaveHeader(fileName);
        const TWaveFormat& format = header.m_Format;
        const int iStored = format.m_iChannels;
        if (!TakesWaveFile(header) || format.m_iBitsPerSample / 8 != 2 || iStored < 1 ||
            iStored > 2)
            return nullptr;
        const std::int32_t n = WaveFrameCount(header.m_iDataSize, 2 * iStored);
        const std::int64_t iAll = std::int64_t{n} * iStored;
        if (iAll > std::numeric_limits<std::int32_t>::max())
            return nullptr;
        const auto iBytes = 2 * static_cast<std::size_t>(iAll);
        std::unique_ptr<std::int16_t[]> pValues(new (std::nothrow)
                                                    std::int16_t[static_cast<std::size_t>(iAll)]);
        if (!pValues)
            return nullptr;
        AdviseHugePages(pValues.get(), iBytes);

        std::int64_t iFileSize = 0;
        const int fd = OpenRegularFile(fileName, iFileSize);
        if (fd < 0)
            return nullptr;
        auto* pBytes = reinterpret_cast<unsigned char*>(pValues.get());
        // Whole frames only: what follows a gap, or the end, is silence.
        std::size_t iRead = ReadInto(fd, header.m_iDataOffset, iBytes, pBytes);
        ::close(fd);
        iRead -= iRead % (2 * static_cast<std::size_t>(iStored));
        std::fill(pBytes + iRead, pBytes + iBytes, static_cast<unsigned char>(0));
        if constexpr (std::endian::native != std::endian::little)
            for (std::size_t i = 0; i < iBytes / 2; ++i)
                pValues[i] = static_cast<std::int16_t>(Get16(pBytes + 2 * i));

        iValues = static_cast<std::int32_t>(iAll);
        iChannels = iStored;
        iRate = static_cast<std::int32_t>(format.m_iSamplesPerSec);
        return pValues;
    }
    catch (...)
    {
        return nullptr;
    }
}

bool LoadSingleChannel(TWaveSound& sound, const std::string& fileName, TSoundPrompts& prompts)
{
    sound.Clear();
    sound.m_iChannel = -1;
    sound.m_pFirst = ReadWave(fileName, sound.m_iCount, sound.m_iRate, sound.m_iChannel, prompts);
    return sound.m_pFirst != nullptr;
}

bool LoadTwoChannels(TWaveSound& sound, const std::string& fileName, TSoundPrompts& prompts)
{
    sound.Clear();
    sound.m_iChannel = 0;
    sound.m_pFirst = ReadWave(fileName, sound.m_iCount, sound.m_iRate, sound.m_iChannel, prompts);
    sound.m_iChannel = 1;
    // The second read goes to its own count: if the file changed between the reads, a second
    // channel of another length must not be paired with the first.
    std::int32_t iSecondCount = sound.m_iCount;
    // A file without a second channel gives none silently; a second channel that is there but
    // cannot be read (no memory left for it, the file gone meanwhile) fails the whole load, so
    // that a stereo file is never taken for a mono one.
    TNoticingPrompts secondPrompts(prompts);
    sound.m_pSecond =
        ReadWave(fileName, iSecondCount, sound.m_iRate, sound.m_iChannel, secondPrompts);
    if (sound.m_pFirst && !sound.m_pSecond && secondPrompts.m_bShown)
    {
        sound.Clear();
        return false;
    }
    if (!sound.m_pFirst || iSecondCount != sound.m_iCount)
        sound.m_pSecond.reset();
    if (!sound.m_pSecond)
        sound.m_iChannel = 0;
    return sound.m_pFirst != nullptr;
}
