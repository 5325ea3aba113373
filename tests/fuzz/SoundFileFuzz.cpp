// libFuzzer target for the loading path beyond 8- and 16-bit WAV: every input is a file that
// libsndfile may take (the seeds are FLAC, AIFF, Ogg, 24-bit and float WAV), read by
// ReadDecodedChannel and by ReadWave, which falls back to the WAV reader, once asking for the
// channel and once for each explicit channel.

#include "sound/SoundFile.h"
#include "sound/WaveReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

namespace
{

// Answers nothing and shows nothing; the reader must cope with a question left unanswered.
class TSilentPrompts : public TSoundPrompts
{
public:
    void ShowError(const std::string&, const std::string&) override {}
    void AskChannel(const std::string&, int*) override {}
};

// One file in memory for the whole run, rewritten for each input.
int InputFile()
{
    static const int fd = []
    {
        const int iFd = ::memfd_create("kirvane-sound-fuzz", MFD_CLOEXEC);
        if (iFd < 0)
        {
            std::perror("memfd_create");
            std::abort();
        }
        return iFd;
    }();
    return fd;
}

// A read's outcome must keep the reader's contract: samples of a positive count and rate, or
// nothing with count and rate untouched.
void Check(const std::unique_ptr<std::int16_t[]>& pSamples, std::int32_t iCount, std::int32_t iRate)
{
    if (pSamples)
    {
        if (iCount <= 0 || iRate <= 0)
            std::abort();
        // Touching both ends lets the address sanitizer check the count against the array.
        volatile std::int16_t iEnds = pSamples[0];
        iEnds = pSamples[static_cast<std::size_t>(iCount) - 1];
        (void)iEnds;
    }
    else if (iCount != -7 || iRate != -7)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t iSize)
{
    const int fd = InputFile();
    if (::ftruncate(fd, 0) != 0 ||
        (iSize > 0 && ::pwrite(fd, pData, iSize, 0) != static_cast<ssize_t>(iSize)))
        std::abort();
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    TSilentPrompts prompts;
    LastChannel = iSize > 0 ? pData[0] & 3 : 0;
    for (std::int32_t iAsked : {-1, 0, 1, 2})
    {
        std::int32_t iCount = -7, iRate = -7, iChannel = iAsked;
        std::unique_ptr<std::int16_t[]> pSamples;
        const bool bOpened = ReadDecodedChannel(path, iCount, iRate, iChannel, prompts, pSamples);
        if (!bOpened && pSamples)
            std::abort();
        Check(pSamples, iCount, iRate);
    }
    std::int32_t iCount = -7, iRate = -7, iChannel = -1;
    Check(ReadWave(path, iCount, iRate, iChannel, prompts), iCount, iRate);

    TWaveSound sound;
    LoadTwoChannels(sound, path, prompts);
    if (sound.m_pSecond && !sound.m_pFirst)
        std::abort();
    return 0;
}
