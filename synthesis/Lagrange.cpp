#include "synthesis/Lagrange.h"

#include <cmath>

namespace
{
// The last node; the nodes are 0..LastNode and x sits within half a sample of node 12.
constexpr int LastNode = LagrangeWeights::NodeCount - 1;
constexpr int HalfSpan = LastNode / 2;
} // namespace

LagrangeWeights::LagrangeWeights()
{
    double factorial[NodeCount];
    factorial[0] = 1.0;
    for (int k = 1; k < NodeCount; ++k)
        factorial[k] = k * factorial[k - 1];

    double dSign = 1.0;
    for (int j = 0; j < NodeCount; ++j)
    {
        w[j] = (dSign / factorial[j]) / factorial[LastNode - j];
        dSign = -dSign;
    }
}

double ReadFractional(const LagrangeWeights& weights, const std::int16_t* pSamples,
                      std::int32_t iCount, double x)
{
    // Every node lies outside the source here, so the sum below would be 0. Returning early also
    // keeps the integer conversion in range for far-off (or non-finite) positions.
    if (!(x > -13.5 && x < iCount + 11.5))
        return 0.0;

    const std::int32_t n = static_cast<std::int32_t>(x + 0.5);
    const double d = x - n;
    if (std::fabs(d) < 0.0001)
        return (n >= 0 && n < iCount) ? static_cast<double>(pSamples[n]) : 0.0;

    const double t = x - (n - (HalfSpan + 1)) - 1;
    double dL = 1.0;
    for (int k = 0; k <= LastNode; ++k)
        dL = dL * (t - k);

    double dS = 0.0;
    for (int j = 0; j <= LastNode; ++j)
    {
        const std::int32_t i = n - HalfSpan + j;
        if (i >= 0 && i < iCount)
            dS = dS + (pSamples[i] * weights.w[j]) / (t - j);
    }
    return dL * dS;
}
