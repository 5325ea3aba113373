// Writes the seed corpus of the sound-file fuzz target into the folder given: a few tiny files
// in the formats that libsndfile reads and the WAV reader does not, made by libsndfile.

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

// Walks a fixed table of seeds and writes each as a short sine at 8000 Hz in its own format,
// channel count and length. A seed that cannot be opened is reported and skipped, so the rest are
// still written, but the exit status becomes 1. A wrong number of arguments ends with 2 before
// anything is written.
int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    struct TSeed
    {
        const char* pszName;
        int iFormat;
        int iChannels;
        int iFrames;
    };
    const TSeed seeds[] = {
        {"pcm24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 16},
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 16},
        {"double-ext.wav", SF_FORMAT_WAVEX | SF_FORMAT_DOUBLE, 2, 8},
        {"pcm32.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_32, 1, 8},
        {"pcm24.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 3, 8},
        {"pcm16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 64},
        {"pcm24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1, 64},
        {"vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 256},
    };
    int iStatus = 0;
    for (const TSeed& seed : seeds)
    {
        SF_INFO info{};
        info.samplerate = 8000;
        info.channels = seed.iChannels;
        info.format = seed.iFormat;
        const std::string path = folder + "/" + seed.pszName;
        SNDFILE* pFile = sf_open(path.c_str(), SFM_WRITE, &info);
        if (pFile == nullptr)
        {
            // With no handle to ask, a null argument makes libsndfile report why the last open
            // failed.
            std::fprintf(stderr, "%s: %s\n", path.c_str(), sf_strerror(nullptr));
            iStatus = 1;
            continue;
        }
        // One value per channel and frame: 16 stereo frames need 32 values, interleaved.
        std::vector<double> values(static_cast<std::size_t>(seed.iFrames * seed.iChannels));
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = 0.8 * std::sin(0.3 * static_cast<double>(i));
        // The count is in frames, not values.
        sf_writef_double(pFile, values.data(), seed.iFrames);
        sf_close(pFile);
    }
    return iStatus;
}
