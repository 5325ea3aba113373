#pragma once

#include "sound/Prompts.h"

#include <cstdint>
#include <string>

// Writes iCount interleaved 16-bit values (iChannels of 1 or 2, at iRate samples per second) as
// a 16-bit PCM WAV file: a 44-byte header, then the values straight from the caller's buffer,
// which the writer only reads. The file is written beside the target under a temporary name and
// renamed over it only when every byte is on disk, so a failed save leaves any old file intact
// (a device or a pipe given as the name is written straight through).
// Reports "Can not create <name>" when the file cannot be made and "Can not write <name>" when
// writing fails, both with caption "Error"; returns true when the file was written.
bool WriteWave(const std::string& fileName, const std::int16_t* pValues, std::int32_t iCount,
               int iChannels, std::int32_t iRate, TSoundPrompts& prompts);
