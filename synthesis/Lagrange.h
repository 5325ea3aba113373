#pragma once

#include <cstdint>

// The barycentric weights of a 25-point Lagrange interpolator over the equally spaced nodes
// 0..24: w[j] = (-1)^j / (j! (24 - j)!). Built once per rendering pass and only read after.
struct LagrangeWeights
{
    static constexpr int NodeCount = 25;
    double w[NodeCount];

    LagrangeWeights();
};

// The source channel pSamples (iCount samples) read at the fractional position x, in samples.
// A position within 0.0001 of a whole sample returns that sample unchanged; samples before the
// first and after the last count as silence, so the result fades to 0 near the ends and is 0
// for x <= -13.5 and x >= iCount + 11.5. Nothing is clipped.
double ReadFractional(const LagrangeWeights& weights, const std::int16_t* pSamples,
                      std::int32_t iCount, double x);
