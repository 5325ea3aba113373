#include "synthesis/Lagrange.h"

#include <cmath>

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
    if (!(x > ReadRangeLow && x < iCount + ReadRangeBeyondEnd))
        return 0.0;

    const std::int32_t n = static_cast<std::int32_t>(x + 0.5);
    const double d = x - n;
    if (std::fabs(d) < 0.0001)
        return (n >= 0 && n < iCount) ? static_cast<double>(pSamples[n]) : 0.0;

    // x lies within half a sample of node HalfSpan, which is sample n.
    constexpr int LastNode = LagrangeWeights::LastNode;
    constexpr int HalfSpan = LagrangeWeights::HalfSpan;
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
