// libFuzzer target for the WAV reader: every input is a file that ScanWaveHeader and ReadWave
// get by name, read once asking for the channel and once for each explicit channel. ReadWave
// hands what the WAV reader does not take to libsndfile; the other target covers that path.

#include "sound/WaveReader.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t iSize)
{
    const std::string path = kvfuzz::InputAsFile(pData, iSize);

    kvfuzz::TSilentPrompts prompts;
    const TWaveHeader header = ScanWaveHeader(path);
    if (header.m_iDataSize < 0 || header.m_iDataOffset < 0 ||
        header.m_iDataOffset + header.m_iDataSize > static_cast<std::int64_t>(iSize))
        std::abort(); // the data must lie inside the file

    // The remembered channel a read starts from: since the prompts leave it unanswered, it may
    // be any channel an earlier explicit read of another file took.
    LastChannel = iSize > 0 ? pData[0] & 3 : 0;
    // A file the WAV reader takes itself gives exactly the frames of its data chunk; any other
    // goes to libsndfile first, whose decoding (of compressed data) may give more samples than
    // the file has bytes.
    const TWaveFormat& format = header.m_Format;
    const int b = format.m_iBitsPerSample / 8;
    const int f = format.m_iChannels * b;
    const bool bWaveReader = header.m_iDataSize != 0 && (b == 1 || b == 2) && f >= 1 && f <= 4 &&
                             format.m_iSamplesPerSec >= 1 && format.m_iSamplesPerSec <= INT32_MAX;
    for (std::int32_t iAsked : {-1, 0, 1, 2})
    {
        std::int32_t iCount = -7, iRate = -7, iChannel = iAsked;
        const auto pSamples = ReadWave(path, iCount, iRate, iChannel, prompts);
        kvfuzz::CheckRead(pSamples, iCount, iRate);
        // The array is as long as the frames the file holds.
        if (pSamples && bWaveReader && iCount != WaveFrameCount(header.m_iDataSize, f))
            std::abort();
    }

    TWaveSound sound;
    LoadTwoChannels(sound, path, prompts);
    if (sound.m_pSecond && !sound.m_pFirst)
        std::abort();
    return 0;
}
