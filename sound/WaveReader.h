#pragma once

#include "sound/Prompts.h"
#include "sound/WaveSound.h"

#include <cstdint>
#include <memory>
#include <string>

// The format record the reader takes from a WAV file: the 18 little-endian bytes that follow the
// "fmt " tag and its chunk size. Only the channels, the rate and the bits per sample are used.
struct TWaveFormat
{
    std::uint16_t m_iFormatTag = 0;
    std::uint16_t m_iChannels = 0;
    std::uint32_t m_iSamplesPerSec = 0;
    std::uint32_t m_iAvgBytesPerSec = 0;
    std::uint16_t m_iBlockAlign = 0;
    std::uint16_t m_iBitsPerSample = 0;
    std::uint16_t m_iExtraSize = 0;
};

// What a header scan found. m_iDataSize is 0 when the file is of no use: it cannot be opened or
// is not a regular file, a tag is missing from the first 10,000 bytes, the format record is cut
// short, or the data chunk holds no bytes. Otherwise it is the data chunk's announced size (the
// size field as unsigned, up to 4 GiB), limited to the bytes the file really has after
// m_iDataOffset, so a header that claims more than the file holds (a truncated file, a streaming
// writer's 0xFFFFFFFF) loads what is there.
struct TWaveHeader
{
    std::int64_t m_iDataSize = 0;
    TWaveFormat m_Format;
    std::int64_t m_iDataOffset = 0;
};

// Finds the format record and the data chunk in the first 10,000 bytes of the file: by a walk
// over the RIFF chunk list when the file is a RIFF/WAVE file whose chunks can be walked there,
// otherwise by a byte-wise search in which the first occurrence of each tag wins.
TWaveHeader ScanWaveHeader(const std::string& fileName);

// The frames a data chunk of iDataSize bytes gives at iFrameBytes bytes a frame: a partial frame
// at the end is dropped, and a chunk of more frames than a sample count holds gives as many as
// it holds (2,147,483,647).
std::int32_t WaveFrameCount(std::int64_t iDataSize, int iFrameBytes);

// Reads one channel of a WAV file as 16-bit samples; the caller owns the array. iChannel < 0
// takes the only channel, or asks through prompts when the file has two; 0 or more names the
// channel. On success iCount and iRate receive the samples and their rate; on failure they keep
// their values and the result is null. Messages go to prompts.ShowError with caption "Error";
// samples that do not fit in memory go to prompts.ShowOutOfMemory instead.
// Every read that finds the header sets LastChannel to the channel taken. Throws nothing.
std::unique_ptr<std::int16_t[]> ReadWave(const std::string& fileName, std::int32_t& iCount,
                                         std::int32_t& iRate, std::int32_t& iChannel,
                                         TSoundPrompts& prompts);

// The values of a WAV file of one or two channels of 16-bit samples as they are stored: frames
// of interleaved channels, iValues values in all (twice the frames for two channels), read in one
// pass straight into the result. A file that ends early or with a partial frame gives what
// LoadTwoChannels would give, interleaved. For every other file (other sample sizes or channel
// counts, other formats, more values than a count holds), a file that cannot be read, or a
// result that does not fit in memory the result is null and nothing is shown: the caller then
// loads the file channel by channel, which reports what is wrong. Throws nothing.
std::unique_ptr<std::int16_t[]> ReadWaveFrames(const std::string& fileName, std::int32_t& iValues,
                                               int& iChannels, std::int32_t& iRate);

// Loads one channel of the file into sound, asking which one when the file has two. True when
// sound.m_pFirst holds the samples afterwards.
bool LoadSingleChannel(TWaveSound& sound, const std::string& fileName, TSoundPrompts& prompts);

// Loads channel 0 and, when the file has one, channel 1 into sound without asking. True when
// sound.m_pFirst holds the samples afterwards; a second channel that the file has but that
// cannot be read (a message was shown for it) leaves the sound empty and gives false.
bool LoadTwoChannels(TWaveSound& sound, const std::string& fileName, TSoundPrompts& prompts);
