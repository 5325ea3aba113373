#pragma once

#include "sound/Prompts.h"

#include <cstdint>
#include <string>

// Writes iCount interleaved 16-bit values (iChannels of 1 or 2, at iRate samples per second) as
// a 16-bit PCM WAV file: a 44-byte header, then the values straight from the caller's buffer,
// which the writer only reads. The file goes through TAtomicFile, so a failed save leaves any old
// file intact (a device or a pipe given as the name is written straight through).
// Reports "Can not create <name>" when the file cannot be made, "Can not write <name>" when
// writing fails and "Can not write <name>: <why>" for a result the format cannot describe, all
// with caption "Error"; returns true when the file was written. Throws nothing.
bool WriteWave(const std::string& fileName, const std::int16_t* pValues, std::int32_t iCount,
               int iChannels, std::int32_t iRate, TSoundPrompts& prompts);

// Why a WAV file of iCount 16-bit values in iChannels channels at iRate cannot be written (its
// sizes and byte rate are 32-bit fields), or an empty text when it can.
std::string WaveLimitProblem(std::int64_t iCount, int iChannels, std::int64_t iRate);

// The part of that which holds for every sample size: why a WAV header cannot describe
// iChannels channels of iBytes-byte samples at iRate (one or two channels, a byte rate that fits
// its 32-bit field), or an empty text.
std::string WaveFormatProblem(int iChannels, int iBytes, std::int64_t iRate);
