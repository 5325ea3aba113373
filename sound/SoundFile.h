#pragma once

// Sound files beyond 8- and 16-bit PCM WAV, through libsndfile: decoding one channel of any file
// it reads (24- and 32-bit integer and float WAV, EXTENSIBLE, RF64, AIFF, FLAC, Ogg, MP3, ...)
// into the source's 16-bit samples, and encoding a result as 24-bit or float WAV or as FLAC.
// libsndfile is opened by the first read or write that needs it (base/SharedLibrary.h).

#include "sound/Prompts.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The conversion of decoded samples to the source's signed 16-bit samples.
// Integer data (8 to 32 bits, as libsndfile hands it over: left-justified in 32 bits) keeps its
// top 16 bits, so a 24-bit sample drops its low 8 bits and a 32-bit one its low 16.
inline std::int16_t IntegerToSample16(std::int32_t iValue)
{
    return static_cast<std::int16_t>(iValue >> 16);
}

// Floating-point data (float and double files, and the lossy codecs, which decode to floats) is
// scaled by 32767 so that full scale 1.0 gives 32767, rounded to nearest (halves away from
// zero) and clipped to -32768..32767; a value that is not a number gives 0.
inline std::int16_t FloatToSample16(double dValue)
{
    const double dScaled = dValue * 32767.0;
    if (dScaled != dScaled)
        return 0;
    if (dScaled >= 32767.0)
        return 32767;
    if (dScaled <= -32768.0)
        return -32768;
    return static_cast<std::int16_t>(std::round(dScaled));
}

// Reads one channel of fileName through libsndfile, with the WAV reader's contract (iCount,
// iRate and iChannel as ReadWave takes them, LastChannel, the channel question through
// prompts). Returns false, having asked and shown nothing, when libsndfile cannot open the file
// as a sound; the caller then reads it as a WAV file. Otherwise returns true with the samples in
// pSamples, or pSamples null after a message naming the file (a file whose decoding fails or
// gives fewer samples than it announces is never taken as whole) or, for a channel the file
// lacks, after none. Progress of the decoding goes to prompts.ShowProgress. When libsndfile
// cannot be loaded, returns true with pSamples null after "Can not load <file>: " and the
// loader's reason.
bool ReadDecodedChannel(const std::string& fileName, std::int32_t& iCount, std::int32_t& iRate,
                        std::int32_t& iChannel, TSoundPrompts& prompts,
                        std::unique_ptr<std::int16_t[]>& pSamples);

// The formats a result can be saved in by kirvane-render.
enum TSoundFileFormat
{
    sfWav16, // 16-bit PCM WAV by WriteWave, the windows' only format
    sfWav24, // 24-bit PCM WAV of the values before their truncation to 16 bits
    sfFloat, // 32-bit float WAV of the same values
    sfFlac   // FLAC of the 16-bit values, losslessly
};

// "wav16", "wav24", "float" or "flac"; false for any other text.
bool ParseSoundFileFormat(const std::string& text, TSoundFileFormat& eFormat);

// The values a wide WAV file is written from, asked for in order and piece by piece: fills
// pValues with the iCount frames from frame iFirst on, interleaved, at the 16-bit scale (32767
// is full scale). Throws std::bad_alloc when it has no memory for them.
using TValuePieces = std::function<void(std::int32_t iFirst, std::int32_t iCount, double* pValues)>;

// Writes iFrames frames of iChannels (1 or 2) channels of real values at the 16-bit scale,
// 32767 mapping to full scale, as a 24-bit (sfWav24: rounded to nearest, clipped) or float
// (sfFloat: clipped to -1..1) WAV file; fnValues gives them a piece at a time, and the file takes
// each piece as it is encoded, so that the writing holds no more than a few pieces (a pipe or a
// device, which cannot go back for the header, takes the whole file at the end). Goes through
// TAtomicFile; reports as WriteWave does ("Can not create", "Can not write", caption "Error")
// and returns true when the file was written. When libsndfile cannot be loaded, reports "Can
// not write <file>: " and the loader's reason, and leaves the name as it was. Throws
// std::bad_alloc, having put nothing in place and reported nothing, when memory for the
// encoding runs out; nothing else.
bool WriteWideWave(const std::string& fileName, TSoundFileFormat eFormat,
                   const TValuePieces& fnValues, int iChannels, std::int32_t iFrames,
                   std::int32_t iRate, TSoundPrompts& prompts);

// The same for values held whole: ppChannels[c][i] times dFactor.
bool WriteWideWave(const std::string& fileName, TSoundFileFormat eFormat,
                   const double* const* ppChannels, int iChannels, std::int32_t iFrames,
                   double dFactor, std::int32_t iRate, TSoundPrompts& prompts);

// Writes iCount interleaved 16-bit values of iChannels channels as a 16-bit FLAC file, with
// WriteWave's reports and atomic write, WriteWideWave's report of a missing libsndfile and its
// encoding in pieces and std::bad_alloc.
bool WriteFlac(const std::string& fileName, const std::int16_t* pValues, std::int32_t iCount,
               int iChannels, std::int32_t iRate, TSoundPrompts& prompts);
