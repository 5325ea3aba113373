#pragma once

// The mono source the pass benchmarks render: two tones and a little noise from a fixed
// generator, well below full scale, so that every run renders the same samples.

#include "sound/WaveSound.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

inline void MakeBenchSource(TWaveSound& source, std::int32_t iSeconds, std::int32_t iRate)
{
    const std::int32_t iCount = iSeconds * iRate;
    source.m_pFirst.reset(new std::int16_t[static_cast<std::size_t>(iCount)]);
    source.m_iCount = iCount;
    source.m_iRate = iRate;
    source.m_iChannel = 0;
    std::uint32_t state = 1;
    for (std::int32_t i = 0; i < iCount; ++i)
    {
        state = state * 1664525u + 1013904223u;
        const double t = static_cast<double>(i) / iRate;
        const double dValue = 9000 * std::sin(2 * 3.141592653589793 * 440 * t) +
                              4000 * std::sin(2 * 3.141592653589793 * 1234.5 * t) +
                              static_cast<double>(state >> 22) - 512;
        source.m_pFirst[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(dValue);
    }
}
