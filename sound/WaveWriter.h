#pragma once

#include "base/AtomicFile.h"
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

// The file WriteWave writes, for values that are still being made: Open writes the header for
// iCount values, WriteValues puts values at their place, in any order, and Commit puts the file
// in place. The messages, and the old file kept on any failure, are WriteWave's. A device or a
// pipe given as the name is written in place and has no places: its values must then come in
// order (IsPositional says which). Only the messages can throw (out of memory for their text);
// the file is then not in place.
class TWaveStream
{
public:
    bool Open(const std::string& fileName, std::int32_t iCount, int iChannels, std::int32_t iRate,
              TSoundPrompts& prompts);
    bool IsPositional() const { return !m_File.IsInPlace(); }
    // Writes iValues values, the first of them value iFirst of the file. Throws nothing.
    bool WriteValues(std::int32_t iFirst, const std::int16_t* pValues,
                     std::int32_t iValues) noexcept;
    bool Commit(TSoundPrompts& prompts);

private:
    TAtomicFile m_File;
    std::string m_Name;
    // A write failed in a way the file does not know of (no memory to convert the values in).
    bool m_bFailed = false;
};

// Why a WAV file of iCount 16-bit values in iChannels channels at iRate cannot be written (its
// sizes and byte rate are 32-bit fields), or an empty text when it can.
std::string WaveLimitProblem(std::int64_t iCount, int iChannels, std::int64_t iRate);

// The part of that which holds for every sample size: why a WAV header cannot describe
// iChannels channels of iBytes-byte samples at iRate (one or two channels, a byte rate that fits
// its 32-bit field), or an empty text.
std::string WaveFormatProblem(int iChannels, int iBytes, std::int64_t iRate);
