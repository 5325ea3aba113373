#pragma once

#include "base/LargeMemory.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <new>

// The owning result of every renderer: signed 16-bit values, frames interleaved (left, right)
// for two channels or one value per sample for one, at iRate samples per second. iCount counts
// 16-bit values, not frames. A null pData means "none": nothing was rendered.
struct TSampleBuffer
{
    std::unique_ptr<std::int16_t[]> pData;
    std::int32_t iCount = 0; // 16-bit values
    std::int32_t iRate = 0;
    std::int16_t iChannels = 2;

    explicit operator bool() const { return pData != nullptr; }
};

// A buffer for iFrames frames of iChannels channels at iRate; its values are not yet written.
// Frames times channels beyond what iCount holds cannot be had, just as memory that is not
// there: std::bad_array_new_length (a std::bad_alloc) says so, as new itself would.
inline TSampleBuffer NewSampleBuffer(std::int32_t iFrames, std::int16_t iChannels,
                                     std::int32_t iRate)
{
    const std::int64_t iValues = std::int64_t{iFrames} * iChannels;
    if (iValues < 0 || iValues > std::numeric_limits<std::int32_t>::max())
        throw std::bad_array_new_length();
    TSampleBuffer buffer;
    buffer.iCount = static_cast<std::int32_t>(iValues);
    buffer.iRate = iRate;
    buffer.iChannels = iChannels;
    buffer.pData.reset(new std::int16_t[static_cast<std::size_t>(buffer.iCount)]);
    return buffer;
}

// NewSampleBuffer for a result of a whole pass, whose pages the threads that fill it fault in as
// huge pages where they can.
inline TSampleBuffer NewLargeSampleBuffer(std::int32_t iFrames, std::int16_t iChannels,
                                          std::int32_t iRate)
{
    TSampleBuffer buffer = NewSampleBuffer(iFrames, iChannels, iRate);
    AdviseHugePages(buffer.pData.get(), static_cast<std::size_t>(buffer.iCount) * 2);
    return buffer;
}
