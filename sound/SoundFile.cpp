#include "sound/SoundFile.h"

#include "base/AtomicFile.h"
#include "base/RegularFile.h"
#include "base/SharedLibrary.h"
#include "sound/SoundLibraries.h"
#include "sound/WaveSound.h"
#include "sound/WaveWriter.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace
{

// The libsndfile functions this unit calls, from the library opened when a file first needs it.
KV_LIBRARY_TABLE(TSndfileTable, kSndfileSoname, KV_SNDFILE_FUNCTIONS);

// The table, loaded by the first call; when it is not complete, problem says why.
const TSndfileTable* Sndfile(std::string& problem)
{
    const TSndfileTable& sf = LoadOnce<TSndfileTable>();
    if (sf.m_Library.IsComplete())
        return &sf;
    problem = sf.m_Library.Problem();
    return nullptr;
}

// Values (frames times channels) handed to libsndfile per call: 64 Ki, a whole number of frames
// that is a power of two, so that every progress point (a multiple of 65536) starts a block.
constexpr std::int64_t kBlockValues = 65536;

std::int64_t BlockFrames(int iChannels)
{
    std::int64_t iFrames = kBlockValues;
    while (iFrames > 1 && iFrames * iChannels > kBlockValues)
        iFrames /= 2;
    return iFrames;
}

struct TSndCloser
{
    const TSndfileTable* m_pSf;
    void operator()(SNDFILE* pFile) const { m_pSf->sf_close(pFile); }
};
using TSndPtr = std::unique_ptr<SNDFILE, TSndCloser>;

// A regular file read through its descriptor, for libsndfile's virtual I/O: the reader refuses
// FIFOs and devices as the WAV reader does, and owns the descriptor itself.
struct TFdSource
{
    int m_iFd = -1;
    std::int64_t m_iSize = 0;
    std::int64_t m_iPosition = 0;

    ~TFdSource()
    {
        if (m_iFd >= 0)
            ::close(m_iFd);
    }
};

sf_count_t FdLength(void* pUser)
{
    return static_cast<TFdSource*>(pUser)->m_iSize;
}

sf_count_t FdSeek(sf_count_t iOffset, int iWhence, void* pUser)
{
    auto& source = *static_cast<TFdSource*>(pUser);
    const std::int64_t iBase = iWhence == SEEK_SET   ? 0
                               : iWhence == SEEK_CUR ? source.m_iPosition
                                                     : source.m_iSize;
    const std::int64_t iTarget = iBase + iOffset;
    if (iTarget < 0)
        return -1;
    source.m_iPosition = iTarget;
    return iTarget;
}

sf_count_t FdRead(void* pData, sf_count_t iBytes, void* pUser)
{
    auto& source = *static_cast<TFdSource*>(pUser);
    if (iBytes <= 0)
        return 0;
    const ssize_t iGot = ::pread(source.m_iFd, pData, static_cast<std::size_t>(iBytes),
                                 static_cast<off_t>(source.m_iPosition));
    if (iGot <= 0)
        return 0;
    source.m_iPosition += iGot;
    return iGot;
}

sf_count_t NoWrite(const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t FdTell(void* pUser)
{
    return static_cast<TFdSource*>(pUser)->m_iPosition;
}

// Standard error led to /dev/null for the life of the object: the MPEG decoder under libsndfile
// writes its own warnings there ("Warning: Xing stream size off by more than 1% ..."), which a
// user should not see beside the one message that says what became of the file. It is held
// only around the library's own calls, so that the progress and the messages shown between them
// reach the real stderr.
class TQuietStderr
{
public:
    TQuietStderr()
    {
        std::fflush(stderr);
        m_iSaved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        const int iNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (m_iSaved >= 0 && iNull >= 0)
            ::dup2(iNull, STDERR_FILENO);
        if (iNull >= 0)
            ::close(iNull);
    }
    ~TQuietStderr()
    {
        if (m_iSaved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_iSaved, STDERR_FILENO);
        ::close(m_iSaved);
    }
    TQuietStderr(const TQuietStderr&) = delete;
    TQuietStderr& operator=(const TQuietStderr&) = delete;

private:
    int m_iSaved = -1;
};

// Whether libsndfile decodes the file through the MPEG decoder, which talks on stderr.
bool IsMpeg(const SF_INFO& info)
{
    return (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
}

// Subtypes that libsndfile decodes to floating point: read as doubles and converted by
// FloatToSample16. Every other subtype is integer data, read left-justified in 32 bits.
bool DecodesToFloat(int iFormat)
{
    switch (iFormat & SF_FORMAT_SUBMASK)
    {
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
        return true;
    default:
        return false;
    }
}

// Decodes channel c of every frame, up to iFrames, into samples. Returns the frames decoded.
std::int64_t DecodeChannel(const TSndfileTable& sf, SNDFILE* pFile, const SF_INFO& info, int c,
                           std::int64_t iFrames, std::vector<std::int16_t>& samples,
                           TSoundPrompts& prompts)
{
    const int iChannels = info.channels;
    const std::int64_t iBlock = BlockFrames(iChannels);
    const bool bFloat = DecodesToFloat(info.format);
    // Floating-point data as it is stored (nominal full scale 1.0), integers without scaling:
    // the conversion to 16 bits is ours alone.
    sf.sf_command(pFile, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
    sf.sf_command(pFile, SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_FALSE);
    std::vector<double> doubles(bFloat ? static_cast<std::size_t>(iBlock * iChannels) : 0);
    std::vector<int> ints(bFloat ? 0 : static_cast<std::size_t>(iBlock * iChannels));

    samples.reserve(static_cast<std::size_t>(std::min<std::int64_t>(iFrames, 1 << 22)));
    const auto iTotal = static_cast<std::int32_t>(iFrames);
    std::int64_t iDone = 0;
    while (iDone < iFrames)
    {
        if ((iDone & 0xFFFF) == 0)
            prompts.ShowProgress(static_cast<std::int32_t>(iDone), iTotal);
        const std::int64_t iWanted = std::min(iBlock, iFrames - iDone);
        sf_count_t iGot = 0;
        {
            std::optional<TQuietStderr> quiet;
            if (IsMpeg(info))
                quiet.emplace();
            iGot = bFloat ? sf.sf_readf_double(pFile, doubles.data(), iWanted)
                          : sf.sf_readf_int(pFile, ints.data(), iWanted);
        }
        if (iGot <= 0)
            break;
        for (sf_count_t k = 0; k < iGot; ++k)
        {
            const auto i = static_cast<std::size_t>(k * iChannels + c);
            samples.push_back(bFloat ? FloatToSample16(doubles[i]) : IntegerToSample16(ints[i]));
        }
        iDone += iGot;
    }
    prompts.ShowProgress(iTotal, iTotal);
    return iDone;
}

} // namespace

bool ReadDecodedChannel(const std::string& fileName, std::int32_t& iCount, std::int32_t& iRate,
                        std::int32_t& iChannel, TSoundPrompts& prompts,
                        std::unique_ptr<std::int16_t[]>& pSamples)
{
    pSamples.reset();
    TFdSource source;
    source.m_iFd = OpenRegularFile(fileName, source.m_iSize);
    if (source.m_iFd < 0)
        return false;
    // Without the library nothing here can tell whether the file is a sound, so the reason is
    // shown instead of the WAV reader's verdict on a file it does not take.
    std::string problem;
    const TSndfileTable* pSf = Sndfile(problem);
    if (pSf == nullptr)
    {
        prompts.ShowError("Can not load " + fileName + ": " + problem, "Error");
        return true;
    }
    SF_VIRTUAL_IO io{FdLength, FdSeek, FdRead, NoWrite, FdTell};
    SF_INFO info{};
    SNDFILE* pOpened = nullptr;
    {
        // What kind of file it is shows only once it is open.
        const TQuietStderr quiet;
        pOpened = pSf->sf_open_virtual(&io, SFM_READ, &info, &source);
    }
    const TSndPtr file(pOpened, TSndCloser{pSf});
    if (!file)
        return false;

    if (info.frames <= 0 || info.channels < 1 || info.samplerate < 1)
    {
        prompts.ShowError("Can not load " + fileName, "Error");
        return true;
    }

    // The channel is chosen as for a WAV file: a two-channel file asks in the single-channel
    // load, any other takes its first channel, and an explicit channel must be there.
    if (iChannel < 0)
    {
        if (info.channels == 2)
            prompts.AskChannel(fileName, &LastChannel);
        else
            LastChannel = 0;
        iChannel = LastChannel;
    }
    else
    {
        if (iChannel >= info.channels)
            return true;
        LastChannel = iChannel;
    }
    const int c = LastChannel;
    if (c < 0 || c >= info.channels)
        return true;

    // A sound longer than a sample count holds gives as many samples as it holds, as a WAV
    // file's data chunk does.
    const std::int64_t iFrames =
        std::min<std::int64_t>(info.frames, std::numeric_limits<std::int32_t>::max());
    std::vector<std::int16_t> samples;
    std::int64_t iDecoded = 0;
    try
    {
        iDecoded = DecodeChannel(*pSf, file.get(), info, c, iFrames, samples, prompts);
    }
    catch (const std::bad_alloc&)
    {
        prompts.ShowOutOfMemory(fileName);
        return true;
    }
    if (iDecoded < iFrames || pSf->sf_error(file.get()) != SF_ERR_NO_ERROR)
    {
        prompts.ShowError("Can not load " + fileName + ": the file is damaged or cut short (" +
                              std::to_string(iDecoded) + " of " + std::to_string(iFrames) +
                              " samples decoded)",
                          "Error");
        return true;
    }

    std::unique_ptr<std::int16_t[]> pResult(new (std::nothrow)
                                                std::int16_t[static_cast<std::size_t>(iFrames)]);
    if (!pResult)
    {
        prompts.ShowOutOfMemory(fileName);
        return true;
    }
    std::copy(samples.begin(), samples.end(), pResult.get());
    pSamples = std::move(pResult);
    iCount = static_cast<std::int32_t>(iFrames);
    iRate = info.samplerate;
    return true;
}

bool ParseSoundFileFormat(const std::string& text, TSoundFileFormat& eFormat)
{
    static const std::pair<const char*, TSoundFileFormat> kNames[] = {
        {"wav16", sfWav16}, {"wav24", sfWav24}, {"float", sfFloat}, {"flac", sfFlac}};
    for (const auto& [pszName, eValue] : kNames)
        if (text == pszName)
        {
            eFormat = eValue;
            return true;
        }
    return false;
}

namespace
{

// A file image that libsndfile writes and seeks back into (to fill in its headers), handed to
// the atomic writer whole once it is complete.
struct TMemoryImage
{
    std::vector<unsigned char> m_Bytes;
    std::int64_t m_iPosition = 0;
};

sf_count_t ImageLength(void* pUser)
{
    return static_cast<sf_count_t>(static_cast<TMemoryImage*>(pUser)->m_Bytes.size());
}

sf_count_t ImageSeek(sf_count_t iOffset, int iWhence, void* pUser)
{
    auto& image = *static_cast<TMemoryImage*>(pUser);
    const auto iSize = static_cast<std::int64_t>(image.m_Bytes.size());
    const std::int64_t iBase = iWhence == SEEK_SET   ? 0
                               : iWhence == SEEK_CUR ? image.m_iPosition
                                                     : iSize;
    if (iBase + iOffset < 0)
        return -1;
    image.m_iPosition = iBase + iOffset;
    return image.m_iPosition;
}

sf_count_t ImageRead(void* pData, sf_count_t iBytes, void* pUser)
{
    auto& image = *static_cast<TMemoryImage*>(pUser);
    const auto iSize = static_cast<std::int64_t>(image.m_Bytes.size());
    const std::int64_t iGot = std::clamp<std::int64_t>(iSize - image.m_iPosition, 0, iBytes);
    if (iGot > 0)
        std::memcpy(pData, image.m_Bytes.data() + image.m_iPosition,
                    static_cast<std::size_t>(iGot));
    image.m_iPosition += iGot;
    return iGot;
}

sf_count_t ImageWrite(const void* pData, sf_count_t iBytes, void* pUser)
{
    auto& image = *static_cast<TMemoryImage*>(pUser);
    if (iBytes <= 0)
        return 0;
    try
    {
        const auto iEnd = static_cast<std::size_t>(image.m_iPosition + iBytes);
        if (iEnd > image.m_Bytes.size())
            image.m_Bytes.resize(iEnd);
    }
    catch (const std::bad_alloc&)
    {
        return 0; // libsndfile sees a short write and fails the file
    }
    std::memcpy(image.m_Bytes.data() + image.m_iPosition, pData, static_cast<std::size_t>(iBytes));
    image.m_iPosition += iBytes;
    return iBytes;
}

sf_count_t ImageTell(void* pUser)
{
    return static_cast<TMemoryImage*>(pUser)->m_iPosition;
}

// Hands the frames to libsndfile through the table; false when a write fell short.
using TFrameWriter = std::function<bool(const TSndfileTable&, SNDFILE*)>;

// Encodes iChannels channels at iRate in the libsndfile format iSfFormat (fnWrite hands over the
// frames) and puts the file at fileName through TAtomicFile.
bool EncodeAndWrite(const std::string& fileName, int iSfFormat, int iChannels, std::int32_t iRate,
                    const TFrameWriter& fnWrite, TSoundPrompts& prompts)
{
    // Before anything is made at the name: without the encoder there is nothing to put there.
    std::string problem;
    const TSndfileTable* pSf = Sndfile(problem);
    if (pSf == nullptr)
    {
        prompts.ShowError("Can not write " + fileName + ": " + problem, "Error");
        return false;
    }
    TAtomicFile file;
    if (!file.Open(fileName))
    {
        prompts.ShowFileError("Can not create " + fileName, "Error", file.Error());
        return false;
    }
    TMemoryImage image;
    SF_VIRTUAL_IO io{ImageLength, ImageSeek, ImageRead, ImageWrite, ImageTell};
    SF_INFO info{};
    info.samplerate = iRate;
    info.channels = iChannels;
    info.format = iSfFormat;
    SNDFILE* pFile = pSf->sf_open_virtual(&io, SFM_WRITE, &info, &image);
    if (pFile == nullptr)
    {
        file.Abandon();
        prompts.ShowError("Can not write " + fileName + ": " + pSf->sf_strerror(nullptr), "Error");
        return false;
    }
    bool bEncoded = fnWrite(*pSf, pFile);
    bEncoded = pSf->sf_close(pFile) == 0 && bEncoded;
    if (!bEncoded || !file.Write(image.m_Bytes.data(), image.m_Bytes.size()) || !file.Commit())
    {
        file.Abandon();
        // A failed encoding leaves the file untouched, and without a reason of the system's.
        prompts.ShowFileError("Can not write " + fileName, "Error", file.Error());
        return false;
    }
    return true;
}

// Why a WAV file of iFrames frames of iChannels channels with iBytes bytes a sample at iRate
// cannot be written (its sizes are 32-bit fields), or an empty text.
std::string WideWaveProblem(std::int64_t iFrames, int iChannels, int iBytes, std::int64_t iRate)
{
    if (std::string problem = WaveFormatProblem(iChannels, iBytes, iRate); !problem.empty())
        return problem;
    // Room for the header and the chunks libsndfile adds to a float file.
    if (iFrames * iChannels * iBytes + 1024 > std::int64_t{UINT32_MAX})
        return "its " + std::to_string(iFrames * iChannels) +
               " values are more than a WAV file can hold";
    return {};
}

double CleanValue(double dValue)
{
    return dValue == dValue ? dValue : 0.0;
}

} // namespace

bool WriteWideWave(const std::string& fileName, TSoundFileFormat eFormat,
                   const double* const* ppChannels, int iChannels, std::int32_t iFrames,
                   double dFactor, std::int32_t iRate, TSoundPrompts& prompts)
{
    if (iFrames < 0 || ppChannels == nullptr || (eFormat != sfWav24 && eFormat != sfFloat))
        return false;
    try
    {
        const bool bFloat = eFormat == sfFloat;
        const std::string problem = WideWaveProblem(iFrames, iChannels, bFloat ? 4 : 3, iRate);
        if (!problem.empty())
        {
            prompts.ShowError("Can not write " + fileName + ": " + problem, "Error");
            return false;
        }
        const int iSfFormat = SF_FORMAT_WAV | (bFloat ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_24);
        const auto fnWrite = [&](const TSndfileTable& sf, SNDFILE* pFile)
        {
            const std::int64_t iBlock = BlockFrames(iChannels);
            std::vector<float> floats(bFloat ? static_cast<std::size_t>(iBlock * iChannels) : 0);
            std::vector<int> ints(bFloat ? 0 : static_cast<std::size_t>(iBlock * iChannels));
            for (std::int64_t i = 0; i < iFrames; i += iBlock)
            {
                const std::int64_t n = std::min<std::int64_t>(iBlock, iFrames - i);
                for (std::int64_t k = 0; k < n; ++k)
                    for (int c = 0; c < iChannels; ++c)
                    {
                        const double dValue = CleanValue(ppChannels[c][i + k] * dFactor);
                        const auto j = static_cast<std::size_t>(k * iChannels + c);
                        if (bFloat)
                            // 32767 at the 16-bit scale is full scale.
                            floats[j] = static_cast<float>(std::clamp(dValue / 32767.0, -1.0, 1.0));
                        else
                            // 256 steps of 24 bits to one of 16, so that a whole 16-bit value
                            // is written exactly and reads back as itself; left-justified in
                            // 32 bits, as libsndfile takes integers.
                            ints[j] = static_cast<int>(std::round(
                                          std::clamp(dValue * 256.0, -8388608.0, 8388607.0))) *
                                      256;
                    }
                const sf_count_t iWritten = bFloat ? sf.sf_writef_float(pFile, floats.data(), n)
                                                   : sf.sf_writef_int(pFile, ints.data(), n);
                if (iWritten != n)
                    return false;
            }
            return true;
        };
        return EncodeAndWrite(fileName, iSfFormat, iChannels, iRate, fnWrite, prompts);
    }
    catch (...)
    {
        // Out of memory for a block or a message's text; nothing has been put in place.
        return false;
    }
}

bool WriteFlac(const std::string& fileName, const std::int16_t* pValues, std::int32_t iCount,
               int iChannels, std::int32_t iRate, TSoundPrompts& prompts)
{
    if (iCount < 0 || (iCount > 0 && pValues == nullptr) || iChannels < 1 || iChannels > 2)
        return false;
    try
    {
        const auto fnWrite = [&](const TSndfileTable& sf, SNDFILE* pFile)
        {
            const sf_count_t iFrames = iCount / iChannels;
            return sf.sf_writef_short(pFile, pValues, iFrames) == iFrames;
        };
        return EncodeAndWrite(fileName, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, iChannels, iRate,
                              fnWrite, prompts);
    }
    catch (...)
    {
        return false;
    }
}
