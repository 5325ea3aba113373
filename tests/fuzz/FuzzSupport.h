#pragma once

// What the loading fuzz targets share: prompts that answer nothing, the input as a file, and the
// check of a read's outcome.

#include "sound/Prompts.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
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

// A read's outcome must keep the reader's contract: samples with a count of 0 or more (a data
// chunk shorter than one frame gives none) and a positive rate, or nothing with count and rate
// left at the -7 they came in with. Touching both ends of the samples lets the address
// sanitizer check the count against the allocation.
inline void CheckRead(const std::unique_ptr<std::int16_t[]>& pSamples, std::int32_t iCount,
                      std::int32_t iRate)
{
    if (!pSamples)
    {
        if (iCount != -7 || iRate != -7)
            std::abort();
        return;
    }
    if (iCount < 0 || iRate <= 0)
        std::abort();
    if (iCount > 0)
    {
        volatile std::int16_t iEnds = pSamples[0];
        iEnds = pSamples[static_cast<std::size_t>(iCount) - 1];
        (void)iEnds;
    }
}

} // namespace kvfuzz
