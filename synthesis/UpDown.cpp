/*
 * Mixes a sound with a delayed copy of itself, one output sample at a time, and packs the result
 * as 16-bit samples. Rendering gathers the pass's fixed values once, then for each index turns the
 * curve's level into a pair of weights and blends the direct sample with an interpolated late one.
 * The peak it returns must go to packing with the same Blocks, since the scale is derived from it.
 */
#include "synthesis/UpDown.h"

#include "synthesis/Acoustics.h"
#include "synthesis/Lagrange.h"
#include "synthesis/Sample16.h"

#include <cmath>

namespace
{
// The late copy's weight per unit of level.
constexpr double LateWeightPerLevel = 0.5;

// Everything one output sample of an up-and-down pass reads; fixed for the whole pass.
struct TUpDownPass
{
    const LagrangeWeights* pWeights;
    const Block* pCurve;
    std::int32_t iCount;  // source samples
    std::int32_t iOutput; // output samples
    double dRate;
    double dLag; // seconds
};

// The direct sound's weight at output index i; the late copy gets 1 minus it.
double DirectWeightAt(const TUpDownPass& pass, std::int32_t i)
{
    // The two weights add up to 1: level 0 leaves only the direct sound, level 0.5 gives 0.75
    // direct and 0.25 late, level 1 gives equal halves.
    return 1 -
           UpDownLevelAt(*pass.pCurve, static_cast<double>(i) / pass.iOutput) * LateWeightPerLevel;
}

// One channel's output at index i: its late copy and its direct sample, mixed by weight dDirect.
double MixAt(const TUpDownPass& pass, const std::int16_t* pChannel, std::int32_t i, double dDirect)
{
    // A fractional source index: at 44100 Hz with a lag of 0.001 s, output 100 reads the copy at
    // about 55.9. Simplifying this to i - dLag * dRate can round differently and break the
    // bit-for-bit match with RenderUpDown.
    const double dInstant = (i / pass.dRate - pass.dLag) * pass.dRate;
    return ReadFractional(*pass.pWeights, pChannel, pass.iCount, dInstant) * (1 - dDirect) +
           dDirect * pChannel[i];
}
} // namespace

std::int32_t UpDownOutputCount(std::int32_t iCount, double dLag)
{
    const std::int32_t iOutput = dLag > 0 ? iCount - 2 : iCount - 1;
    return iOutput < 0 ? 0 : iOutput;
}

double UpDownLevelAt(const Block& curve, double dFraction)
{
    const std::int32_t iPoints = curve.GetSize();
    const double x = iPoints * dFraction;
    const double dFloor = std::floor(x);
    // Stopping at the last point keeps curve[a + 1] below within the curve, which must hold at
    // least one point. With 16 points, 0.95 gives x = 15.2 and so the last point; 0.1 gives x =
    // 1.6, a blend of 0.4 of point 1 and 0.6 of point 2.
    if (dFloor >= iPoints - 1)
        return curve[iPoints - 1];
    if (dFloor < 0)
        return curve[0];
    const int a = static_cast<int>(dFloor);
    const double u = x - a;
    return curve[a] * (1 - u) + curve[a + 1] * u;
}

double RenderUpDownReference(const TWaveSound& source, const Block& curve, double dDiffCm,
                             Block& upDownLeft, Block& upDownRight, const TProgress& progress)
{
    const bool bTwo = source.IsStereo();
    // A source without samples counts as empty, so the loop never reads its null pointer.
    const std::int32_t iCount = source.m_pFirst ? source.m_iCount : 0;

    const LagrangeWeights weights;
    TUpDownPass pass;
    pass.pWeights = &weights;
    pass.pCurve = &curve;
    pass.iCount = iCount;
    pass.dRate = source.m_iRate;
    pass.dLag = dDiffCm * MetresPerCentimetre / SpeedOfSound;
    pass.iOutput = UpDownOutputCount(iCount, pass.dLag);

    const std::int32_t iOutput = pass.iOutput;
    upDownLeft.SetSize(iOutput);
    upDownRight.SetSize(bTwo ? iOutput : 0);
    double* pLeft = upDownLeft.Data();
    double* pRight = upDownRight.Data();
    const std::int16_t* pFirst = source.m_pFirst.get();
    const std::int16_t* pSecond = source.m_pSecond.get();
    double dPeak = 0;

    for (std::int32_t i = 0; i < iOutput; ++i)
    {
        const double dDirect = DirectWeightAt(pass, i);
        pLeft[i] = MixAt(pass, pFirst, i, dDirect);
        // One peak covers both channels, so that packing scales them alike and keeps their
        // balance.
        if (std::fabs(pLeft[i]) > dPeak)
            dPeak = std::fabs(pLeft[i]);
        if (bTwo)
        {
            pRight[i] = MixAt(pass, pSecond, i, dDirect);
            if (std::fabs(pRight[i]) > dPeak)
                dPeak = std::fabs(pRight[i]);
        }
        ReportProgress(progress, i, iOutput);
    }
    ReportProgressEnd(progress, iOutput);
    return dPeak;
}

TSampleBuffer PackUpDownReference(const TWaveSound& source, Block& upDownLeft, Block& upDownRight,
                                  double dPeak)
{
    const std::int32_t iLength = upDownLeft.GetSize();
    if (iLength == 0 || dPeak == 0)
        return {};

    const bool bTwo = source.IsStereo();
    const std::int16_t iChannels = bTwo ? 2 : 1;
    TSampleBuffer result = NewSampleBuffer(iLength, iChannels, source.m_iRate);

    const double dScale = 32767 / dPeak;
    std::int16_t* pOut = result.pData.get();
    for (std::int32_t i = 0; i < iLength; ++i)
    {
        upDownLeft[i] = upDownLeft[i] * dScale;
        // Channels are interleaved: left at even indices and right at odd ones when there are two.
        pOut[i * iChannels] = ToSample16(upDownLeft[i]);
        if (bTwo)
        {
            upDownRight[i] = upDownRight[i] * dScale;
            pOut[i * 2 + 1] = ToSample16(upDownRight[i]);
        }
    }
    return result;
}
