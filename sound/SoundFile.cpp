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
#include <mutex>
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

// Blocks of values a wide file asks its values for at once: 2 MiB of doubles.
constexpr std::int64_t kPieceBlocks = 4;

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
// reach the real stderr. Files may decode on several threads at once, so the process has one
// redirection however many hold it: the first holder makes it and the last one undoes it, and
// overlapping holders cannot leave stderr silenced.
class TQuietStderr
{
public:
    TQuietStderr()
    {
        const std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_iHolders++ > 0)
            return;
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
        const std::lock_guard<std::mutex> lock(m_Mutex);
        if (--m_iHolders > 0 || m_iSaved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_iSaved, STDERR_FILENO);
        ::close(m_iSaved);
        m_iSaved = -1;
    }
    TQuietStderr(const TQuietStderr&) = delete;
    TQuietStderr& operator=(const TQuietStderr&) = delete;

private:
    static inline std::mutex m_Mutex;
    static inline int m_iHolders = 0;
    static inline int m_iSaved = -1; // the real stderr while the redirection stands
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
    if (!TakeChannel(fileName, info.channels, iChannel, prompts))
        return true;
    const int c = iChannel;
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

// Where libsndfile's encoding goes. A file with positions takes the bytes as they come, through
// a buffer of consecutive bytes that goes out whenever libsndfile moves elsewhere (to fill in a
// header) or the buffer is full, so that the encoding holds no more than the buffer. A file
// written in place (a pipe, a device) cannot go back for its headers: there the whole image is
// made in memory and written once it is complete.
class TEncodedOutput
{
public:
    explicit TEncodedOutput(TAtomicFile& file) : m_File(file), m_bImage(file.IsInPlace()) {}

    // The buffer of a positional file; false when there is no memory for it.
    bool Start()
    {
        if (m_bImage)
            return true;
        m_pBuffer.reset(new (std::nothrow) unsigned char[kBufferBytes]);
        m_bOutOfMemory = !m_pBuffer;
        return !m_bOutOfMemory;
    }

    // Puts the last bytes in the file: false when they, or any before them, did not get there.
    bool Finish()
    {
        if (m_bImage)
            return m_File.Write(m_Image.data(), m_Image.size());
        return Flush();
    }

    bool IsOutOfMemory() const { return m_bOutOfMemory; }

    static sf_count_t Length(void* pUser) { return Self(pUser).m_iLength; }
    static sf_count_t Tell(void* pUser) { return Self(pUser).m_iPosition; }

    static sf_count_t Seek(sf_count_t iOffset, int iWhence, void* pUser)
    {
        TEncodedOutput& self = Self(pUser);
        const std::int64_t iBase = iWhence == SEEK_SET   ? 0
                                   : iWhence == SEEK_CUR ? self.m_iPosition
                                                         : self.m_iLength;
        if (iBase + iOffset < 0)
            return -1;
        self.m_iPosition = iBase + iOffset;
        return self.m_iPosition;
    }

    // Reading back is only possible from the image; a positional file reads as ended.
    static sf_count_t Read(void* pData, sf_count_t iBytes, void* pUser)
    {
        TEncodedOutput& self = Self(pUser);
        if (!self.m_bImage)
            return 0;
        const std::int64_t iGot =
            std::clamp<std::int64_t>(self.m_iLength - self.m_iPosition, 0, iBytes);
        if (iGot > 0)
            std::memcpy(pData, self.m_Image.data() + self.m_iPosition,
                        static_cast<std::size_t>(iGot));
        self.m_iPosition += iGot;
        return iGot;
    }

    // A short write (0) makes libsndfile fail the file.
    static sf_count_t Write(const void* pData, sf_count_t iBytes, void* pUser)
    {
        TEncodedOutput& self = Self(pUser);
        if (iBytes <= 0)
            return 0;
        const auto* p = static_cast<const unsigned char*>(pData);
        const auto iCount = static_cast<std::size_t>(iBytes);
        if (!(self.m_bImage ? self.PutInImage(p, iCount) : self.PutInFile(p, iCount)))
            return 0;
        self.m_iPosition += iBytes;
        self.m_iLength = std::max(self.m_iLength, self.m_iPosition);
        return iBytes;
    }

private:
    // 1 MiB: large writes for the file, small beside any result worth streaming.
    static constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

    static TEncodedOutput& Self(void* pUser) { return *static_cast<TEncodedOutput*>(pUser); }

    bool PutInImage(const unsigned char* pData, std::size_t iBytes)
    {
        try
        {
            const auto iEnd = static_cast<std::size_t>(m_iPosition) + iBytes;
            if (iEnd > m_Image.size())
                m_Image.resize(iEnd);
        }
        catch (const std::bad_alloc&)
        {
            m_bOutOfMemory = true;
            return false;
        }
        std::memcpy(m_Image.data() + m_iPosition, pData, iBytes);
        return true;
    }

    bool PutInFile(const unsigned char* pData, std::size_t iBytes)
    {
        const bool bFollows =
            m_iPosition == m_iBufferStart + static_cast<std::int64_t>(m_iBuffered);
        if (!bFollows || iBytes > kBufferBytes - m_iBuffered)
        {
            if (!Flush())
                return false;
            m_iBufferStart = m_iPosition;
        }
        if (iBytes >= kBufferBytes)
        {
            m_iBufferStart = m_iPosition + static_cast<std::int64_t>(iBytes);
            return m_File.WriteAt(static_cast<std::uint64_t>(m_iPosition), pData, iBytes);
        }
        std::memcpy(m_pBuffer.get() + m_iBuffered, pData, iBytes);
        m_iBuffered += iBytes;
        return true;
    }

    bool Flush()
    {
        const std::size_t iBytes = m_iBuffered;
        m_iBuffered = 0;
        return iBytes == 0 ||
               m_File.WriteAt(static_cast<std::uint64_t>(m_iBufferStart), m_pBuffer.get(), iBytes);
    }

    TAtomicFile& m_File;
    const bool m_bImage;
    bool m_bOutOfMemory = false;
    std::int64_t m_iPosition = 0;
    std::int64_t m_iLength = 0;
    // The image of a file written in place.
    std::vector<unsigned char> m_Image;
    // A positional file's buffer, holding the m_iBuffered bytes from m_iBufferStart on.
    std::unique_ptr<unsigned char[]> m_pBuffer;
    std::int64_t m_iBufferStart = 0;
    std::size_t m_iBuffered = 0;
};

// Hands the frames to libsndfile through the table; false when a write fell short.
using TFrameWriter = std::function<bool(const TSndfileTable&, SNDFILE*)>;

// Encodes iChannels channels at iRate in the libsndfile format iSfFormat (fnWrite hands over the
// frames) into the file at fileName through TAtomicFile. Throws std::bad_alloc, with nothing put
// in place, when memory for the encoding runs out.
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
    TEncodedOutput output(file);
    if (!output.Start())
        throw std::bad_alloc();
    SF_VIRTUAL_IO io{TEncodedOutput::Length, TEncodedOutput::Seek, TEncodedOutput::Read,
                     TEncodedOutput::Write, TEncodedOutput::Tell};
    SF_INFO info{};
    info.samplerate = iRate;
    info.channels = iChannels;
    info.format = iSfFormat;
    SNDFILE* pFile = pSf->sf_open_virtual(&io, SFM_WRITE, &info, &output);
    if (pFile == nullptr)
    {
        file.Abandon();
        prompts.ShowError("Can not write " + fileName + ": " + pSf->sf_strerror(nullptr), "Error");
        return false;
    }
    bool bEncoded = false;
    try
    {
        bEncoded = fnWrite(*pSf, pFile);
    }
    catch (...)
    {
        pSf->sf_close(pFile);
        file.Abandon();
        throw;
    }
    bEncoded = pSf->sf_close(pFile) == 0 && bEncoded;
    if (output.IsOutOfMemory())
    {
        file.Abandon();
        throw std::bad_alloc();
    }
    if (!bEncoded || !output.Finish() || !file.Commit())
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
                   const TValuePieces& fnValues, int iChannels, std::int32_t iFrames,
                   std::int32_t iRate, TSoundPrompts& prompts)
{
    if (iFrames < 0 || !fnValues || (eFormat != sfWav24 && eFormat != sfFloat))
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
            const auto iBlockValues = static_cast<std::size_t>(iBlock * iChannels);
            // The values are asked for a few blocks at a time, so that a source that computes
            // them on several threads wakes them less often.
            const std::int64_t iPiece = kPieceBlocks * iBlock;
            std::vector<double> values(static_cast<std::size_t>(iPiece * iChannels));
            std::vector<float> floats(bFloat ? iBlockValues : 0);
            std::vector<int> ints(bFloat ? 0 : iBlockValues);
            for (std::int64_t i = 0; i < iFrames; i += iBlock)
            {
                const std::int64_t iInPiece = i % iPiece;
                if (iInPiece == 0)
                    fnValues(static_cast<std::int32_t>(i),
                             static_cast<std::int32_t>(std::min(iPiece, iFrames - i)),
                             values.data());
                const std::int64_t n = std::min<std::int64_t>(iBlock, iFrames - i);
                const double* pBlock = values.data() + iInPiece * iChannels;
                for (std::size_t j = 0; j < static_cast<std::size_t>(n * iChannels); ++j)
                {
                    const double dValue = CleanValue(pBlock[j]);
                    if (bFloat)
                        // 32767 at the 16-bit scale is full scale.
                        floats[j] = static_cast<float>(std::clamp(dValue / 32767.0, -1.0, 1.0));
                    else
                        // 256 steps of 24 bits to one of 16, so that a whole 16-bit value is
                        // written exactly and reads back as itself; left-justified in 32 bits,
                        // as libsndfile takes integers.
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
    catch (const std::bad_alloc&)
    {
        // Out of memory for the encoding, a block or a message's text; nothing is in place.
        throw;
    }
    catch (...)
    {
        return false;
    }
}

bool WriteWideWave(const std::string& fileName, TSoundFileFormat eFormat,
                   const double* const* ppChannels, int iChannels, std::int32_t iFrames,
                   double dFactor, std::int32_t iRate, TSoundPrompts& prompts)
{
    if (ppChannels == nullptr)
        return false;
    const auto fnValues = [=](std::int32_t iFirst, std::int32_t iCount, double* pValues)
    {
        for (std::int32_t k = 0; k < iCount; ++k)
            for (int c = 0; c < iChannels; ++c)
                *pValues++ = ppChannels[c][iFirst + k] * dFactor;
    };
    return WriteWideWave(fileName, eFormat, fnValues, iChannels, iFrames, iRate, prompts);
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
    catch (const std::bad_alloc&)
    {
        throw;
    }
    catch (...)
    {
        return false;
    }
}
