// libFuzzer target for the loading path beyond 8- and 16-bit WAV: every input is a file that
// libsndfile may take (the seeds are FLAC, AIFF, Ogg, 24-bit and float WAV), read by
// ReadDecodedChannel and by ReadWave, which falls back to the WAV reader, once asking for the
// channel and once for each explicit channel.

#include "base/SharedLibrary.h"
#include "sound/SoundFile.h"
#include "sound/SoundLibraries.h"
#include "sound/WaveReader.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

// The reader opens libsndfile on first use; without it every input would only meet the report
// of the missing library, so the run stops before it starts.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const TSharedLibrary library(kSndfileSoname);
    if (!library.IsComplete())
    {
        std::fprintf(stderr, "sound fuzz: %s\n", library.Problem().c_str());
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t iSize)
{
    const std::string path = kvfuzz::InputAsFile(pData, iSize);

    kvfuzz::TSilentPrompts prompts;
    LastChannel = iSize > 0 ? pData[0] & 3 : 0;
    for (std::int32_t iAsked : {-1, 0, 1, 2})
    {
        std::int32_t iCount = -7, iRate = -7, iChannel = iAsked;
        std::unique_ptr<std::int16_t[]> pSamples;
        const bool bOpened = ReadDecodedChannel(path, iCount, iRate, iChannel, prompts, pSamples);
        if (!bOpened && pSamples)
            std::abort();
        kvfuzz::CheckRead(pSamples, iCount, iRate);
    }
    std::int32_t iCount = -7, iRate = -7, iChannel = -1;
    const auto pSamples = ReadWave(path, iCount, iRate, iChannel, prompts);
    kvfuzz::CheckRead(pSamples, iCount, iRate);

    TWaveSound sound;
    LoadTwoChannels(sound, path, prompts);
    if (sound.m_pSecond && !sound.m_pFirst)
        std::abort();
    return 0;
}
