#pragma once

#include "base/Progress.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

// An allocator whose elements are left uninitialised when a container makes them without a
// value: a large picture's pixels are then each written once, by the threads that draw them, and
// its fresh pages are first touched on many threads at once instead of being cleared by one.
template <typename T> struct TUninitialisedAllocator : std::allocator<T>
{
    TUninitialisedAllocator() noexcept = default;
    template <typename U> TUninitialisedAllocator(const TUninitialisedAllocator<U>&) noexcept {}

    template <typename U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <typename U, typename... TArgs> void construct(U* p, TArgs&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<TArgs>(args)...);
    }
};

// The time-frequency picture of a result: one column per half-overlapping stretch of 512 samples,
// 256 rows for the lower frequency bins (bin 0 at the bottom), 60 dB of level as brightness. A
// single channel is drawn in grey; for interleaved stereo frames the left channel is red and the
// right channel blue. The spectrum window and kirvane-render draw what this computes.
struct TSpectrumResult
{
    enum TKind
    {
        srPicture,   // pixels hold the picture (possibly without columns)
        srNotEnough, // fewer than 512 values; message and caption say so
        srEmpty      // nothing but silence; message and caption say so
    };

    static constexpr int Height = 256;

    TKind eKind = srPicture;
    // Columns of the picture, one per time step.
    int iWidth = 0;
    // 0xRRGGBB, row-major, iWidth by Height; empty unless eKind is srPicture.
    std::vector<std::uint32_t, TUninitialisedAllocator<std::uint32_t>> pixels;
    // For the two messages: the text of the box and its caption.
    std::string message;
    std::string caption;

    std::uint32_t Pixel(int iColumn, int iRow) const
    {
        return pixels[static_cast<std::size_t>(iRow) * static_cast<std::size_t>(iWidth) +
                      static_cast<std::size_t>(iColumn)];
    }
};

// Analyses iCount 16-bit values (for stereo, interleaved frames: twice the number of frames).
// The time steps are independent and are spread over iThreads threads (0: one per core); the
// picture is the same for any number of threads. shouldStop, when given, is asked after every
// time step, one call at a time but possibly from a worker thread; once it says true no further
// step is started and the columns not analysed stay black. progress hears of the time steps
// at the progress points (base/Progress.h), each once more steps than it are done, in
// increasing order and one call at a time, from a worker thread under the lock shouldStop is
// asked under or on the calling thread; then of the end, on the calling thread, once the
// picture is drawn or found empty. Nothing is reported when there are too few values for a
// step. The caller keeps the samples.
TSpectrumResult BuildSpectrumPicture(const std::int16_t* pSamples, std::int32_t iCount,
                                     bool bStereo, const std::function<bool()>& shouldStop = {},
                                     int iThreads = 0, const TProgress& progress = {});
