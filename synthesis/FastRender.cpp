// The renderers the windows and kirvane-render call: the passes of RenderRouted.cpp,
// RenderManual.cpp and UpDown.cpp with their frames spread over threads and computed several at
// once by the kernels declared in FastKernels.h (one unit each, Fast*Kernel.cpp). The frames of a
// pass are independent; what the scalar passes carry from frame to frame (the peak, the nearest
// distance) is a maximum or a minimum, which comes out the same whichever order the threads' parts
// are merged in.

#include "base/Parallel.h"
#include "synthesis/FastKernels.h"
#include "synthesis/InPieces.h"
#include "synthesis/PieceLoops.h"
#include "synthesis/RenderManual.h"
#include "synthesis/RenderRouted.h"
#include "synthesis/Sample16.h"
#include "synthesis/UpDown.h"

#include <cmath>
#include <memory>
#include <vector>

namespace
{

// One worker's extremes, on a cache line of its own.
struct alignas(64) TWorkerExtremes
{
    TFastExtremes extremes;
};

// Scales both channels in place and writes them, truncated, as interleaved 16-bit frames, as the
// last step of the routed and the manual pass does. The frames phase has already written the
// values at a scale of 1; multiplying by 1 changes no value, so that scale needs no second pass.
void ScaleStereo(double* pLeft, double* pRight, std::int16_t* pOut, std::int32_t iCount,
                 double dScale, bool bWrittenAtOne, int iThreads)
{
    if (bWrittenAtOne && dScale == 1.0)
        return;
    ParallelFrames(iCount, iThreads,
                   [=](std::int32_t iFrom, std::int32_t iTo, int)
                   { ScaleStereoFrames(pLeft, pRight, pOut, iFrom, iTo, dScale); });
}

// Both Blocks resized; their zeroed pages are touched first by the threads that fill them.
void ResizeBoth(Block& first, Block& second, std::int32_t iSize)
{
    first.SetSizeForOverwrite(iSize);
    second.SetSizeForOverwrite(iSize);
}

TSampleBuffer NewStereoBuffer(const TWaveSound& source)
{
    return NewLargeSampleBuffer(source.m_iCount, 2, source.m_iRate);
}

// The routed pass over the source's channel as the setup gives it, writing the delay curve's
// points to manualDelays, keeping no values and writing no frames.
TFastRoutedPass RoutedPassFor(const TRoutedSetup& setup, const TWaveSound& source,
                              const LagrangeWeights& weights, Block& manualDelays)
{
    TFastRoutedPass pass;
    pass.channel = {&weights, source.m_pFirst.get(), source.m_iCount};
    pass.pRouter = setup.pRouter.get();
    pass.geometry = setup.geometry;
    pass.pLeft = nullptr;
    pass.pRight = nullptr;
    pass.pDelays = manualDelays.Data();
    pass.iStep = setup.iStep;
    pass.pOut = nullptr;
    pass.dOutScale = 1.0;
    return pass;
}

// The routed pass, keeping the frames' values in the two Blocks when they are given. Without
// them a scale other than 1 is applied by rendering the frames again straight to 16 bits: the
// same values come out, and the pass holds no more than its source and its result.
TSampleBuffer RenderRoutedInto(const TWaveSound& source, const TRouteSettings& route,
                               const TRoutedSettings& settings, Block* pLeftBlock,
                               Block* pRightBlock, Block& manualDelays, const TProgress& progress,
                               int iThreads, const TFramesReady& ready = {},
                               double* pScale = nullptr)
{
    const TRoutedSetup setup = SetUpRoutedPass(source, route, settings, manualDelays.GetSize());
    if (!setup.pRouter)
        return {};

    const std::int32_t iCount = source.m_iCount;
    TSampleBuffer result = NewStereoBuffer(source);
    const LagrangeWeights weights;
    const int iWorkers = ResolveThreadCount(iThreads);
    const bool bKeep = pLeftBlock != nullptr;
    if (bKeep)
        ResizeBoth(*pLeftBlock, *pRightBlock, iCount);

    TFastRoutedPass pass = RoutedPassFor(setup, source, weights, manualDelays);
    pass.pLeft = bKeep ? pLeftBlock->Data() : nullptr;
    pass.pRight = bKeep ? pRightBlock->Data() : nullptr;
    // Without fading the scale is 1 unless interpolation overshoots the 16-bit range.
    pass.pOut = settings.bFading ? nullptr : result.pData.get();

    std::vector<TWorkerExtremes> extremes(static_cast<std::size_t>(iWorkers),
                                          TWorkerExtremes{{32767, 1e38}});
    // Frames written at a scale of 1 are told of at once: they are the result unless the scale
    // turns out otherwise, and are then told of again from the second pass.
    const bool bTell = ready && pass.pOut != nullptr;
    ParallelFrames(
        iCount, iWorkers,
        [&](std::int32_t iFrom, std::int32_t iTo, int iWorker)
        {
            RoutedFrames(pass, iFrom, iTo, extremes[static_cast<std::size_t>(iWorker)].extremes);
            if (bTell)
                ready(pass.pOut, iFrom, iTo);
        },
        progress);
    ReportProgressEnd(progress, iCount);

    double dPeak = 32767;
    double dNearest = 1e38;
    for (const TWorkerExtremes& worker : extremes)
    {
        if (worker.extremes.dPeak > dPeak)
            dPeak = worker.extremes.dPeak;
        if (worker.extremes.dNearest < dNearest)
            dNearest = worker.extremes.dNearest;
    }

    const double dScale = settings.bFading ? dNearest : ScaleDownToFullScale(dPeak);
    if (pScale != nullptr)
        *pScale = dScale;
    if (bKeep)
    {
        ScaleStereo(pass.pLeft, pass.pRight, result.pData.get(), iCount, dScale,
                    pass.pOut != nullptr, iWorkers);
        return result;
    }
    if (pass.pOut == nullptr || dScale != 1.0)
    {
        pass.pOut = result.pData.get();
        pass.dOutScale = dScale;
        ParallelFrames(iCount, iWorkers,
                       [&](std::int32_t iFrom, std::int32_t iTo, int)
                       {
                           TFastExtremes unused{32767, 1e38};
                           RoutedFrames(pass, iFrom, iTo, unused);
                           if (ready)
                               ready(pass.pOut, iFrom, iTo);
                       });
    }
    return result;
}
} // namespace

TSampleBuffer RenderRouted(const TWaveSound& source, const TRouteSettings& route,
                           const TRoutedSettings& settings, Block& leftBlock, Block& rightBlock,
                           Block& manualDelays, const TProgress& progress, int iThreads)
{
    return RenderRoutedInto(source, route, settings, &leftBlock, &rightBlock, manualDelays,
                            progress, iThreads);
}

TSampleBuffer RenderRoutedSamples(const TWaveSound& source, const TRouteSettings& route,
                                  const TRoutedSettings& settings, Block& manualDelays,
                                  const TProgress& progress, int iThreads,
                                  const TFramesReady& ready)
{
    return RenderRoutedInto(source, route, settings, nullptr, nullptr, manualDelays, progress,
                            iThreads, ready);
}

TSampleBuffer RenderManual(const TWaveSound& source, const Block& manualDelays, Block& leftBlock,
                           Block& rightBlock, const TProgress& progress, int iThreads)
{
    // A curve of fewer than two points has no segment to interpolate on; what reading it means
    // is the reference's business.
    if (manualDelays.GetSize() < 2 && source.m_iCount > 0)
        return RenderManualReference(source, manualDelays, leftBlock, rightBlock, progress);
    if (!source.m_pFirst)
        return {};

    const std::int32_t iCount = source.m_iCount;
    TSampleBuffer result = NewStereoBuffer(source);

    const LagrangeWeights weights;
    const int iWorkers = ResolveThreadCount(iThreads);
    ResizeBoth(leftBlock, rightBlock, iCount);

    TFastManualPass pass = ManualPass(source, manualDelays, weights);
    pass.pLeft = leftBlock.Data();
    pass.pRight = rightBlock.Data();
    pass.pOut = result.pData.get();

    std::vector<TWorkerPeak> peaks(static_cast<std::size_t>(iWorkers), TWorkerPeak{32767});
    ParallelFrames(
        iCount, iWorkers,
        [&](std::int32_t iFrom, std::int32_t iTo, int iWorker)
        { ManualFrames(pass, iFrom, iTo, peaks[static_cast<std::size_t>(iWorker)].dPeak); },
        progress);
    ReportProgressEnd(progress, iCount);

    const double dScale = ScaleDownToFullScale(LargestOf(peaks, 32767));
    ScaleStereo(pass.pLeft, pass.pRight, result.pData.get(), iCount, dScale, true, iWorkers);
    return result;
}

double RenderUpDown(const TWaveSound& source, const Block& curve, double dDiffCm, Block& upDownLeft,
                    Block& upDownRight, const TProgress& progress, int iThreads)
{
    const LagrangeWeights weights;
    TUpDownPasses passes = UpDownPasses(source, curve, dDiffCm, weights);
    const bool bTwo = passes.bTwo;
    const std::int32_t iOutput = passes.first.iOutput;
    // As for the manual curve: a level curve without a segment is read by the reference.
    if (curve.GetSize() < 2 && iOutput > 0)
        return RenderUpDownReference(source, curve, dDiffCm, upDownLeft, upDownRight, progress);

    const int iWorkers = ResolveThreadCount(iThreads);
    if (bTwo)
        ResizeBoth(upDownLeft, upDownRight, iOutput);
    else
    {
        upDownLeft.SetSizeForOverwrite(iOutput);
        upDownRight.SetSize(0);
    }

    TFastUpDownPass& first = passes.first;
    first.pOut = upDownLeft.Data();
    TFastUpDownPass& second = passes.second;
    second.pOut = upDownRight.Data();

    std::vector<TWorkerPeak> peaks(static_cast<std::size_t>(iWorkers), TWorkerPeak{0});
    ParallelFrames(
        iOutput, iWorkers,
        [&](std::int32_t iFrom, std::int32_t iTo, int iWorker)
        {
            double& dPeak = peaks[static_cast<std::size_t>(iWorker)].dPeak;
            UpDownFrames(first, iFrom, iTo, dPeak);
            if (bTwo)
                UpDownFrames(second, iFrom, iTo, dPeak);
        },
        progress);
    ReportProgressEnd(progress, iOutput);

    return LargestOf(peaks, 0);
}

TSampleBuffer PackUpDown(const TWaveSound& source, Block& upDownLeft, Block& upDownRight,
                         double dPeak, int iThreads)
{
    const std::int32_t iLength = upDownLeft.GetSize();
    const bool bTwo = source.IsStereo();
    // Blocks that do not match the source's channels are the reference's to deal with.
    if (bTwo && upDownRight.GetSize() < iLength)
        return PackUpDownReference(source, upDownLeft, upDownRight, dPeak);
    if (iLength == 0 || dPeak == 0)
        return {};

    const std::int16_t iChannels = bTwo ? 2 : 1;
    TSampleBuffer result = NewLargeSampleBuffer(iLength, iChannels, source.m_iRate);

    const double dScale = 32767 / dPeak;
    double* pLeft = upDownLeft.Data();
    double* pRight = upDownRight.Data();
    std::int16_t* pOut = result.pData.get();
    ParallelFrames(iLength, iThreads,
                   [=](std::int32_t iFrom, std::int32_t iTo, int)
                   {
                       if (bTwo)
                           ScaleStereoFrames(pLeft, pRight, pOut, iFrom, iTo, dScale);
                       else
                           ScaleMonoFrames(pLeft, pOut, iFrom, iTo, dScale);
                   });
    return result;
}

TSampleBuffer RenderRoutedInPieces(const TWaveSound& source, const TRouteSettings& route,
                                   const TRoutedSettings& settings, Block& manualDelays,
                                   double& dScale, const TProgress& progress, int iThreads)
{
    dScale = 1.0;
    return RenderRoutedInto(source, route, settings, nullptr, nullptr, manualDelays, progress,
                            iThreads, {}, &dScale);
}

TValuePieces RoutedValuePieces(const TWaveSound& source, const TRouteSettings& route,
                               const TRoutedSettings& settings, double dScale, int iThreads)
{
    // The delay curve is the first pass's to write; these passes write none.
    struct TState
    {
        TRoutedSetup setup;
        LagrangeWeights weights;
        Block noDelays;
        TFastRoutedPass pass;
    };
    const auto pState = std::make_shared<TState>();
    pState->setup = SetUpRoutedPass(source, route, settings, 0);
    if (!pState->setup.pRouter)
        return {};
    pState->pass = RoutedPassFor(pState->setup, source, pState->weights, pState->noDelays);
    const int iWorkers = ResolveThreadCount(iThreads);
    return [pState, dScale, iWorkers](std::int32_t iFirst, std::int32_t iCount, double* pValues)
    {
        InterleavePieces(iFirst, iCount, 2, dScale, iWorkers, pValues,
                         [&](std::int32_t iFrom, std::int32_t iTo, TPiece& piece)
                         {
                             TFastRoutedPass pass = pState->pass;
                             pass.pLeft = piece.pLeft;
                             pass.pRight = piece.pRight;
                             pass.iValuesFirst = iFrom;
                             TFastExtremes unused{32767, 1e38};
                             RoutedFrames(pass, iFrom, iTo, unused);
                         });
    };
}
