#pragma once

#include <cstdint>

// The barycentric weights of a 25-point Lagrange interpolator over the equally spaced nodes
// 0..24: w[j] = (-1)^j / (j! (24 - j)!). Built once per rendering pass and only read after.
struct LagrangeWeights
{
    static constexpr int NodeCount = 25;
    static constexpr int LastNode = NodeCount - 1;
    // The nodes on either side of the middle one, which a position is read around.
    static constexpr int HalfSpan = LastNode / 2;
    double w[NodeCount];

    LagrangeWeights();
};

// The positions at which ReadFractional finds a node inside a source of iCount samples lie
// strictly between ReadRangeLow and iCount + ReadRangeBeyondEnd; everywhere else it gives 0.
// A position is read around the sample x + 0.5 truncated toward zero, which makes the two
// ends differ: the last node is sample 0 down to just above -(HalfSpan + 1.5), and the first
// node is the last sample up to just below iCount + HalfSpan - 0.5.
constexpr double ReadRangeLow = -(LagrangeWeights::HalfSpan + 1.5);
constexpr double ReadRangeBeyondEnd = LagrangeWeights::HalfSpan - 0.5;

// The source channel pSamples (iCount samples) read at the fractional position x, in samples.
// A position within 0.0001 of a whole sample returns that sample unchanged; samples before the
// first and after the last count as silence, so the result fades to 0 near the ends and is 0
// for x <= ReadRangeLow and x >= iCount + ReadRangeBeyondEnd. Nothing is clipped.
double ReadFractional(const LagrangeWeights& weights, const std::int16_t* pSamples,
                      std::int32_t iCount, double x);
