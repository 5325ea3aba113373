/*
 * Settles a result's format from the output name and the requested format text, then hands the
 * data to the matching writer. The choice returns an empty string on success and a message on a
 * conflict. FormatWritesValues tells which formats are written from ppValues instead of the
 * buffer's own samples.
 */
#include "sound/ResultFile.h"

#include "sound/WaveWriter.h"

#include <cctype>
#include <filesystem>

std::string ChooseResultFormat(const std::string& outPath, const std::string& formatText,
                               TSoundFileFormat& eFormat)
{
    std::string extension = std::filesystem::path(outPath).extension().string();
    // Lower-casing makes "Out.FLAC" count as .flac; without the unsigned char cast, tolower is
    // undefined for negative chars.
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool bFlacName = extension == ".flac";
    if (formatText.empty())
    {
        eFormat = bFlacName ? sfFlac : sfWav16;
        return {};
    }
    TSoundFileFormat eAsked = sfWav16;
    ParseSoundFileFormat(formatText, eAsked);
    const bool bFlac = eAsked == sfFlac;
    // Only .flac and .wav names can conflict, so "out.raw" passes with either kind. A conflict
    // leaves eFormat untouched.
    if (bFlacName && !bFlac)
        return "--format " + formatText + " writes a WAV file, but OUT " + outPath +
               " names a FLAC file";
    if (extension == ".wav" && bFlac)
        return "--format flac writes a FLAC file, but OUT " + outPath + " names a WAV file";
    eFormat = eAsked;
    return {};
}

bool FormatWritesValues(TSoundFileFormat eFormat)
{
    return eFormat == sfWav24 || eFormat == sfFloat;
}

bool WriteResultFile(const std::string& path, TSoundFileFormat eFormat, const TSampleBuffer& buffer,
                     const double* const* ppValues, double dFactor, TSoundPrompts& prompts)
{
    switch (eFormat)
    {
    case sfWav16:
        return WriteWave(path, buffer.pData.get(), buffer.iCount, buffer.iChannels, buffer.iRate,
                         prompts);
    case sfFlac:
        return WriteFlac(path, buffer.pData.get(), buffer.iCount, buffer.iChannels, buffer.iRate,
                         prompts);
    case sfWav24:
    case sfFloat:
        break;
    }
    // The wide writer takes frames per channel: 88200 values in 2 channels give 44100. iChannels
    // must not be 0.
    return WriteWideWave(path, eFormat, ppValues, buffer.iChannels,
                         buffer.iCount / buffer.iChannels, dFactor, buffer.iRate, prompts);
}
