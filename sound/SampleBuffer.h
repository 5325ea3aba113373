#pragma once

#include <cstdint>
#include <memory>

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
inline TSampleBuffer NewSampleBuffer(std::int32_t iFrames, std::int16_t iChannels,
                                     std::int32_t iRate)
{
    TSampleBuffer buffer;
    buffer.iCount = iFrames * iChannels;
    buffer.iRate = iRate;
    buffer.iChannels = iChannels;
    buffer.pData.reset(new std::int16_t[static_cast<std::size_t>(buffer.iCount)]);
    return buffer;
}
