#pragma once

// A rendered result written to a sound file in one of the formats a front end offers, and the
// choice of that format from the file's name: the one rule for kirvane-render and the Python
// package.

#include "sound/Prompts.h"
#include "sound/SampleBuffer.h"
#include "sound/SoundFile.h"

#include <string>

// Settles the format of a result written to outPath: formatText is the format asked for
// ("wav16", "wav24", "float", "flac"; empty for none), already known to be one of them. Without
// one, a name ending in .flac (in any case) is written as FLAC and any other as wav16. Returns
// the problem when the format contradicts the name's extension (a WAV format for a .flac name,
// flac for a .wav one), otherwise an empty text with eFormat set.
std::string ChooseResultFormat(const std::string& outPath, const std::string& formatText,
                               TSoundFileFormat& eFormat);

// Whether the format is written from the result's values before truncation (wav24, float)
// rather than from its 16-bit samples.
bool FormatWritesValues(TSoundFileFormat eFormat);

// Writes the buffer to path in eFormat: the 16-bit values for wav16 and flac; for wav24 and
// float the values before truncation, ppValues[c][i] times dFactor for each of the buffer's
// channels, which must then be given, one per channel and as long as its frames. The writers'
// messages go to prompts; true when the file was written. Throws nothing but the messages'
// bad_alloc.
bool WriteResultFile(const std::string& path, TSoundFileFormat eFormat, const TSampleBuffer& buffer,
                     const double* const* ppValues, double dFactor, TSoundPrompts& prompts);
