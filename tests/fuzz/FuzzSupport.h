#pragma once

// What the loading fuzz targets share: prompts that answer nothing, and the input as a file.

#include "sound/Prompts.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

namespace kvfuzz
{

// Answers nothing and shows nothing; the reader must cope with a question left unanswered.
class TSilentPrompts : public TSoundPrompts
{
public:
    void ShowError(const std::string&, const std::string&) override {}
    void AskChannel(const std::string&, int*) override {}
};

// The input written to one file in memory, kept for the whole run and rewritten for each input,
// so fuzzing touches no disk; returns the file's /proc/self/fd path for the readers.
inline std::string InputAsFile(const std::uint8_t* pData, std::size_t iSize)
{
    static const int fd = []
    {
        const int iFd = ::memfd_create("kirvane-fuzz-input", MFD_CLOEXEC);
        if (iFd < 0)
        {
            std::perror("memfd_create");
            std::abort();
        }
        return iFd;
    }();
    if (::ftruncate(fd, 0) != 0 ||
        (iSize > 0 && ::pwrite(fd, pData, iSize, 0) != static_cast<ssize_t>(iSize)))
        std::abort();
    return "/proc/self/fd/" + std::to_string(fd);
}

} // namespace kvfuzz
