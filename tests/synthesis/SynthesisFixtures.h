#pragma once

#include "sound/SampleBuffer.h"
#include "sound/WaveSound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

// Sources made in the tests: a TWaveSound holding the given channels at a rate.
inline void FillSound(TWaveSound& sound, const std::vector<std::int16_t>& first,
                      const std::vector<std::int16_t>* pSecond = nullptr,
                      std::int32_t iRate = 44100)
{
    sound.m_iCount = static_cast<std::int32_t>(first.size());
    sound.m_iRate = iRate;
    sound.m_pFirst.reset(new std::int16_t[first.size()]);
    std::copy(first.begin(), first.end(), sound.m_pFirst.get());
    sound.m_iChannel = 0;
    if (pSecond)
    {
        sound.m_pSecond.reset(new std::int16_t[pSecond->size()]);
        std::copy(pSecond->begin(), pSecond->end(), sound.m_pSecond.get());
        sound.m_iChannel = 1;
    }
}

// A repeatable pseudo-random signal in -iAmplitude..iAmplitude.
inline std::vector<std::int16_t> NoiseSamples(std::size_t count, int iAmplitude,
                                              std::uint32_t seed = 12345)
{
    std::vector<std::int16_t> samples(count);
    std::uint32_t state = seed;
    for (auto& s : samples)
    {
        state = state * 1664525u + 1013904223u;
        const int iSpan = 2 * iAmplitude + 1;
        s = static_cast<std::int16_t>(
            static_cast<int>((state >> 8) % static_cast<unsigned>(iSpan)) - iAmplitude);
    }
    return samples;
}

// Silence with a single pulse of iValue at each of the given indexes.
inline std::vector<std::int16_t> Pulses(std::size_t count, const std::vector<std::size_t>& at,
                                        std::int16_t iValue = 20000)
{
    std::vector<std::int16_t> samples(count, 0);
    for (std::size_t i : at)
        samples[i] = iValue;
    return samples;
}

// The index of the largest magnitude in [iFrom, iTo) of every iStride-th value from iOffset.
inline std::size_t PeakIndex(const std::int16_t* pValues, std::size_t iFrom, std::size_t iTo,
                             std::size_t iStride = 1, std::size_t iOffset = 0)
{
    std::size_t iBest = iFrom;
    int iBestMagnitude = -1;
    for (std::size_t i = iFrom; i < iTo; ++i)
    {
        const int iMagnitude = std::abs(static_cast<int>(pValues[i * iStride + iOffset]));
        if (iMagnitude > iBestMagnitude)
        {
            iBestMagnitude = iMagnitude;
            iBest = i;
        }
    }
    return iBest;
}

// Two renderers' results are the same: both none, or the same count, channels, rate and 16-bit
// values.
inline void ExpectSameBuffer(const TSampleBuffer& expected, const TSampleBuffer& actual)
{
    ASSERT_EQ(static_cast<bool>(expected), static_cast<bool>(actual));
    if (!expected)
        return;
    ASSERT_EQ(actual.iCount, expected.iCount);
    EXPECT_EQ(actual.iChannels, expected.iChannels);
    EXPECT_EQ(actual.iRate, expected.iRate);
    EXPECT_EQ(std::memcmp(actual.pData.get(), expected.pData.get(),
                          static_cast<std::size_t>(expected.iCount) * sizeof(std::int16_t)),
              0);
}
