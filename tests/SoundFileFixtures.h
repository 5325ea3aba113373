#pragma once

// Sound files in the formats beyond 8- and 16-bit WAV, made by libsndfile for the tests that
// read them, and read back raw for the tests that check what was written.

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kvtest
{

// A file for writing iChannels channels at iRate in libsndfile's format iFormat, or null.
inline SNDFILE* OpenSoundFileForWriting(const std::string& path, int iFormat, int iChannels,
                                        int iRate)
{
    SF_INFO info{};
    info.samplerate = iRate;
    info.channels = iChannels;
    info.format = iFormat;
    return sf_open(path.c_str(), SFM_WRITE, &info);
}

// Writes interleaved frames of iChannels channels at iRate in libsndfile's format iFormat:
// integers left-justified in 32 bits (a 24-bit sample in the top 24 bits). Returns false when
// libsndfile refuses.
inline bool WriteSoundFile(const std::string& path, int iFormat, int iChannels, int iRate,
                           const std::vector<int>& values)
{
    SNDFILE* pFile = OpenSoundFileForWriting(path, iFormat, iChannels, iRate);
    if (pFile == nullptr)
        return false;
    const auto iFrames = static_cast<sf_count_t>(values.size()) / iChannels;
    const bool bWritten = sf_writef_int(pFile, values.data(), iFrames) == iFrames;
    return sf_close(pFile) == 0 && bWritten;
}

// The same with real values at a full scale of 1.0, written as they are: a float file holds
// exactly the given values.
inline bool WriteFloatSoundFile(const std::string& path, int iFormat, int iChannels, int iRate,
                                const std::vector<double>& values)
{
    SNDFILE* pFile = OpenSoundFileForWriting(path, iFormat, iChannels, iRate);
    if (pFile == nullptr)
        return false;
    sf_command(pFile, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
    const auto iFrames = static_cast<sf_count_t>(values.size()) / iChannels;
    const bool bWritten = sf_writef_double(pFile, values.data(), iFrames) == iFrames;
    return sf_close(pFile) == 0 && bWritten;
}

// What a written file holds, as libsndfile reads it without scaling.
struct TSoundFileContent
{
    SF_INFO m_Info{};
    std::vector<int> m_Ints;       // left-justified integers (integer formats)
    std::vector<double> m_Doubles; // the stored values (float formats)
};

inline bool ReadSoundFile(const std::string& path, TSoundFileContent& content)
{
    SNDFILE* pFile = sf_open(path.c_str(), SFM_READ, &content.m_Info);
    if (pFile == nullptr)
        return false;
    const auto iValues = static_cast<std::size_t>(content.m_Info.frames * content.m_Info.channels);
    content.m_Ints.assign(iValues, 0);
    content.m_Doubles.assign(iValues, 0);
    sf_command(pFile, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
    bool bRead = sf_readf_double(pFile, content.m_Doubles.data(), content.m_Info.frames) ==
                 content.m_Info.frames;
    sf_seek(pFile, 0, SEEK_SET);
    bRead = bRead && sf_readf_int(pFile, content.m_Ints.data(), content.m_Info.frames) ==
                         content.m_Info.frames;
    return sf_close(pFile) == 0 && bRead;
}

} // namespace kvtest
