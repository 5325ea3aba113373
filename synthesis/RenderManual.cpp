/*
 * Computes the manual pass one frame at a time: the curve gives a delay, the delay an instant, and
 * the instant a value interpolated between samples. A first loop fills both blocks unscaled and
 * finds the peak; a second applies the scale and converts to 16 bits, because the scale depends on
 * every frame.
 */
#include "synthesis/RenderManual.h"

#include "synthesis/Acoustics.h"
#include "synthesis/Lagrange.h"
#include "synthesis/Sample16.h"

#include <cmath>

namespace
{

// Everything one frame of a manual pass reads; fixed for the whole pass.
struct TManualPass
{
    const LagrangeWeights* pWeights;
    const Block* pDelays;
    const std::int16_t* pDelayed; // the channel the right receiver hears
    std::int32_t iCount;
    double dRate;
};

// The right receiver's value at frame i: the delayed channel read the curve's delay later.
double ManualRightAt(const TManualPass& pass, std::int32_t i)
{
    const double dDelayCm = ManualDelayAt(*pass.pDelays, static_cast<double>(i) / pass.iCount);
    const double dDelay = dDelayCm / SpeedOfSound * MetresPerCentimetre;
    // Algebraically i - dDelay * dRate, but that form rounds differently, and RenderManual has to
    // match these values bit for bit.
    const double dInstant = (i / pass.dRate - dDelay) * pass.dRate;
    return ReadFractional(*pass.pWeights, pass.pDelayed, pass.iCount, dInstant);
}
} // namespace

double ManualDelayAt(const Block& manualDelays, double dFraction)
{
    // With 32 points and dFraction 0.5, x is 15.5, halfway between points 15 and 16. At dFraction
    // 1, k + 1 would be past the last point.
    const double x = (manualDelays.GetSize() - 1) * dFraction;
    const int k = static_cast<int>(std::floor(x));
    return manualDelays[k] + (manualDelays[k + 1] - manualDelays[k]) * (x - k);
}

TSampleBuffer RenderManualReference(const TWaveSound& source, const Block& manualDelays,
                                    Block& leftBlock, Block& rightBlock, const TProgress& progress)
{
    if (!source.m_pFirst)
        return {};

    const std::int32_t iCount = source.m_iCount;
    TSampleBuffer result = NewSampleBuffer(iCount, 2, source.m_iRate);

    const LagrangeWeights weights;
    TManualPass pass;
    pass.pWeights = &weights;
    pass.pDelays = &manualDelays;
    pass.pDelayed = source.IsStereo() ? source.m_pSecond.get() : source.m_pFirst.get();
    pass.iCount = iCount;
    pass.dRate = source.m_iRate;

    leftBlock.SetSize(iCount);
    rightBlock.SetSize(iCount);
    double* pLeft = leftBlock.Data();
    double* pRight = rightBlock.Data();
    const std::int16_t* pFirst = source.m_pFirst.get();
    // Starting at full scale keeps a quieter result from being raised; a source sample of -32768
    // already exceeds it.
    double dPeak = 32767;

    for (std::int32_t i = 0; i < iCount; ++i)
    {
        pLeft[i] = pFirst[i];
        if (std::fabs(pLeft[i]) > dPeak)
            dPeak = std::fabs(pLeft[i]);
        pRight[i] = ManualRightAt(pass, i);
        if (std::fabs(pRight[i]) > dPeak)
            dPeak = std::fabs(pRight[i]);
        ReportProgress(progress, i, iCount);
    }
    ReportProgressEnd(progress, iCount);

    // One scale for both channels keeps their balance.
    const double dScale = ScaleDownToFullScale(dPeak);

    std::int16_t* pOut = result.pData.get();
    for (std::int32_t i = 0; i < iCount; ++i)
    {
        pLeft[i] = pLeft[i] * dScale;
        pOut[2 * i] = ToSample16(pLeft[i]);
        pRight[i] = pRight[i] * dScale;
        pOut[2 * i + 1] = ToSample16(pRight[i]);
    }
    return result;
}
