// The manual, up-and-down and mixer passes in pieces (InPieces.h), over the kernels the
// whole-length passes use (FastKernels.h): each value is computed by the same operations as
// there, only into a buffer that holds the piece at hand. The routed pass's pieces are in
// FastRender.cpp, beside the pass they share their set-up with.

#include "synthesis/InPieces.h"

#include "base/Parallel.h"
#include "synthesis/FastKernels.h"
#include "synthesis/PieceLoops.h"
#include "synthesis/RenderManual.h"
#include "synthesis/Sample16.h"
#include "synthesis/SumTerms.h"
#include "synthesis/UpDown.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{
// Renders the manual frames iFrom .. iTo - 1 into the piece, keeping their peak.
void ManualPiece(TFastManualPass pass, std::int32_t iFrom, std::int32_t iTo, TPiece& piece,
                 double& dPeak)
{
    // The pass is taken by value, so each worker redirects its own copy while the caller's stays
    // as it was for the other threads. With iValuesFirst at iFrom, the values of frame iFrom land
    // at the start of the piece's buffers.
    pass.pLeft = piece.pLeft;
    pass.pRight = piece.pRight;
    pass.iValuesFirst = iFrom;
    ManualFrames(pass, iFrom, iTo, dPeak);
}

// Renders the output frames iFrom .. iTo - 1 of one or both channels. dPeak runs on from the first
// channel into the second, so it ends as the larger of the two and of what it held before. For a
// single channel pRight is left untouched.
void UpDownPiece(const TUpDownPasses& passes, std::int32_t iFrom, std::int32_t iTo, TPiece& piece,
                 double& dPeak)
{
    TFastUpDownPass first = passes.first;
    first.pOut = piece.pLeft;
    // The kernel stores frame i at pOut + (i - iOutFirst): in a piece that starts at frame 4096,
    // frame 5000 goes to index 904.
    first.iOutFirst = iFrom;
    UpDownFrames(first, iFrom, iTo, dPeak);
    if (!passes.bTwo)
        return;
    TFastUpDownPass second = passes.second;
    second.pOut = piece.pRight;
    second.iOutFirst = iFrom;
    UpDownFrames(second, iFrom, iTo, dPeak);
}

// The slots' terms of each side, as the mixer forms its sum of them (synthesis/SumTerms.h).
struct TSumTerms
{
    std::vector<TSampleTerm> left;
    std::vector<TSampleTerm> right;
    // The longest slot's length, and 0 when no slot holds a frame.
    std::int32_t iFrames = 0;
};

// The terms point into the slots' samples and copy none of them. They keep the slots' order,
// because a floating-point sum can depend on the order of its additions.
TSumTerms SumTermsOf(const std::vector<TSampleSlot>& slots)
{
    TSumTerms terms;
    for (const TSampleSlot& slot : slots)
    {
        // An empty slot adds no term, so a term's index can differ from its slot's.
        if (slot.iFrames <= 0)
            continue;
        const long double lGain = slot.dGain;
        // Inversion turns the right side only: a gain of 0.5 gives 0.5 on the left and -0.5 on the
        // right. TMixer::FormSum sets up its gains in the same way.
        const long double lRightGain = slot.bInvert ? -slot.dGain : slot.dGain;
        terms.left.push_back({slot.left.pSamples, slot.left.iStride, slot.iFrames, lGain});
        terms.right.push_back({slot.right.pSamples, slot.right.iStride, slot.iFrames, lRightGain});
        // Each term keeps its own length beside this maximum, so shorter slots can take part in a
        // longer sum.
        terms.iFrames = std::max(terms.iFrames, slot.iFrames);
    }
    return terms;
}

// Sums the frames iFrom .. iTo - 1 into the start of the piece's buffers. SumTerms takes at most
// five terms, so no more than five slots with frames may be passed.
void SumPiece(const TSumTerms& terms, std::int32_t iFrom, std::int32_t iTo, TPiece& piece)
{
    SumTerms(terms.left.data(), static_cast<int>(terms.left.size()), piece.pLeft, iFrom, iTo);
    SumTerms(terms.right.data(), static_cast<int>(terms.right.size()), piece.pRight, iFrom, iTo);
}
} // namespace

TSampleBuffer RenderManualInPieces(const TWaveSound& source, const Block& manualDelays,
                                   double& dScale, const TProgress& progress, int iThreads)
{
    // Set before the check below, so that an early return also leaves a valid scale.
    dScale = 1.0;
    if (!source.m_pFirst || manualDelays.GetSize() < 2)
        return {};
    const std::int32_t iCount = source.m_iCount;
    TSampleBuffer result = NewLargeSampleBuffer(iCount, 2, source.m_iRate);
    const LagrangeWeights weights;
    const int iWorkers = ResolveThreadCount(iThreads);
    TFastManualPass pass = ManualPass(source, manualDelays, weights);
    // The first pass writes the frames at a scale of 1, the result unless the peak scales it.
    pass.pOut = result.pData.get();
    // Each worker raises only its own entry, so no lock is needed. The entries start at 32767
    // because this pass only ever scales down: a sound that peaks at 20000 still reports 32767 and
    // keeps its level.
    std::vector<TWorkerPeak> peaks(static_cast<std::size_t>(iWorkers), TWorkerPeak{32767});
    ForEachPiece(
        iCount, iWorkers, progress,
        [&](std::int32_t iFrom, std::int32_t iTo, TPiece& piece, int iWorker)
        { ManualPiece(pass, iFrom, iTo, piece, peaks[static_cast<std::size_t>(iWorker)].dPeak); });
    ReportProgressEnd(progress, iCount);
    dScale = ScaleDownToFullScale(LargestOf(peaks, 32767));
    // The first pass has already written the final samples.
    if (dScale == 1.0)
        return result;
    std::int16_t* pOut = result.pData.get();
    // The samples now come from the scaled values of each piece, so the pass must no longer write
    // its own at a scale of 1.
    pass.pOut = nullptr;
    const double dFactor = dScale;
    // Progress has already been reported to its end, so the second rendering gets an empty
    // callback.
    ForEachPiece(iCount, iWorkers, {},
                 [&](std::int32_t iFrom, std::int32_t iTo, TPiece& piece, int)
                 {
                     double dUnused = 0;
                     ManualPiece(pass, iFrom, iTo, piece, dUnused);
                     // The piece is indexed from 0, the result from its first frame, with two
                     // samples a frame. The cast comes before the doubling, which would overflow
                     // 32 bits from frame 2^30 on.
                     ScaleStereoFrames(piece.pLeft, piece.pRight,
                                       pOut + 2 * static_cast<std::size_t>(iFrom), 0, iTo - iFrom,
                                       dFactor);
                 });
    return result;
}

TValuePieces ManualValuePieces(const TWaveSound& source, const Block& manualDelays, double dScale,
                               int iThreads)
{
    // The returned function runs after this call has ended, so it shares ownership of the weights
    // its pass was built with; a local object would be gone by then.
    const auto pWeights = std::make_shared<LagrangeWeights>();
    const TFastManualPass pass = ManualPass(source, manualDelays, *pWeights);
    const int iWorkers = ResolveThreadCount(iThreads);
    return [pWeights, pass, dScale, iWorkers](std::int32_t iFirst, std::int32_t iCount,
                                              double* pValues)
    {
        InterleavePieces(iFirst, iCount, 2, dScale, iWorkers, pValues,
                         [&](std::int32_t iFrom, std::int32_t iTo, TPiece& piece)
                         {
                             double dUnused = 0;
                             ManualPiece(pass, iFrom, iTo, piece, dUnused);
                         });
    };
}

double UpDownPeakInPieces(const TWaveSound& source, const Block& curve, double dDiffCm,
                          const TProgress& progress, int iThreads)
{
    // A peak of 0 makes PackUpDownInPieces return an empty buffer.
    if (curve.GetSize() < 2)
        return 0;
    const LagrangeWeights weights;
    const TUpDownPasses passes = UpDownPasses(source, curve, dDiffCm, weights);
    const std::int32_t iOutput = passes.first.iOutput;
    const int iWorkers = ResolveThreadCount(iThreads);
    // Unlike the manual pass, the peaks start at 0: this result is scaled up as well as down, so
    // the true peak is needed even below 32767.
    std::vector<TWorkerPeak> peaks(static_cast<std::size_t>(iWorkers), TWorkerPeak{0});
    ForEachPiece(iOutput, iWorkers, progress,
                 [&](std::int32_t iFrom, std::int32_t iTo, TPiece& piece, int iWorker) {
                     UpDownPiece(passes, iFrom, iTo, piece,
                                 peaks[static_cast<std::size_t>(iWorker)].dPeak);
                 });
    ReportProgressEnd(progress, iOutput);
    return LargestOf(peaks, 0);
}

TSampleBuffer PackUpDownInPieces(const TWaveSound& source, const Block& curve, double dDiffCm,
                                 double dPeak, int iThreads)
{
    const LagrangeWeights weights;
    const TUpDownPasses passes = UpDownPasses(source, curve, dDiffCm, weights);
    const std::int32_t iLength = passes.first.iOutput;
    if (iLength == 0 || dPeak == 0 || curve.GetSize() < 2)
        return {};
    const bool bTwo = passes.bTwo;
    const std::int16_t iChannels = bTwo ? 2 : 1;
    TSampleBuffer result = NewLargeSampleBuffer(iLength, iChannels, source.m_iRate);
    // A peak of 65534 gives 0.5, and one of 16383.5 gives 2. The check above keeps the divisor
    // from being 0.
    const double dScale = 32767 / dPeak;
    std::int16_t* pOut = result.pData.get();
    ForEachPiece(iLength, ResolveThreadCount(iThreads), {},
                 [&](std::int32_t iFrom, std::int32_t iTo, TPiece& piece, int)
                 {
                     double dUnused = 0;
                     UpDownPiece(passes, iFrom, iTo, piece, dUnused);
                     // The index of the piece's first sample: frame 4096 starts at 8192 with two
                     // channels and at 4096 with one.
                     const auto iAt = static_cast<std::size_t>(iFrom) * iChannels;
                     if (bTwo)
                         ScaleStereoFrames(piece.pLeft, piece.pRight, pOut + iAt, 0, iTo - iFrom,
                                           dScale);
                     else
                         ScaleMonoFrames(piece.pLeft, pOut + iAt, 0, iTo - iFrom, dScale);
                 });
    return result;
}

TValuePieces UpDownValuePieces(const TWaveSound& source, const Block& curve, double dDiffCm,
                               double dPeak, int iThreads)
{
    const auto pWeights = std::make_shared<LagrangeWeights>();
    const TUpDownPasses passes = UpDownPasses(source, curve, dDiffCm, *pWeights);
    // The same factor as in PackUpDownInPieces, so both carry one scale. dPeak must not be 0.
    const double dScale = 32767 / dPeak;
    const int iWorkers = ResolveThreadCount(iThreads);
    return [pWeights, passes, dScale, iWorkers](std::int32_t iFirst, std::int32_t iCount,
                                                double* pValues)
    {
        InterleavePieces(iFirst, iCount, passes.bTwo ? 2 : 1, dScale, iWorkers, pValues,
                         [&](std::int32_t iFrom, std::int32_t iTo, TPiece& piece)
                         {
                             double dUnused = 0;
                             UpDownPiece(passes, iFrom, iTo, piece, dUnused);
                         });
    };
}

std::int32_t MixFrames(const std::vector<TSampleSlot>& slots)
{
    return SumTermsOf(slots).iFrames;
}

double MixPeakInPieces(const std::vector<TSampleSlot>& slots, const TProgress& progress,
                       int iThreads)
{
    const TSumTerms terms = SumTermsOf(slots);
    const int iWorkers = ResolveThreadCount(iThreads);
    std::vector<TWorkerPeak> peaks(static_cast<std::size_t>(iWorkers), TWorkerPeak{0});
    ForEachPiece(terms.iFrames, iWorkers, progress,
                 [&](std::int32_t iFrom, std::int32_t iTo, TPiece& piece, int iWorker)
                 {
                     SumPiece(terms, iFrom, iTo, piece);
                     // The sum of 16-bit samples with finite gains is always a number.
                     bool bNaN = false;
                     // The worker's peak carries over from piece to piece and from the left side
                     // to the right.
                     double& dPeak = peaks[static_cast<std::size_t>(iWorker)].dPeak;
                     PeakMagnitude(piece.pLeft, 0, iTo - iFrom, dPeak, bNaN);
                     PeakMagnitude(piece.pRight, 0, iTo - iFrom, dPeak, bNaN);
                 });
    return LargestOf(peaks, 0);
}

TSampleBuffer PackMixInPieces(const std::vector<TSampleSlot>& slots, std::int32_t iRate,
                              double dPeak, int iThreads)
{
    const TSumTerms terms = SumTermsOf(slots);
    // A silent mix gives no buffer, just as an empty one does, and the division below never meets
    // 0.
    if (terms.iFrames == 0 || dPeak == 0.0)
        return {};
    const double dFactor = 32767.0 / dPeak;
    TSampleBuffer buffer = NewLargeSampleBuffer(terms.iFrames, 2, iRate);
    std::int16_t* pOut = buffer.pData.get();
    ForEachPiece(terms.iFrames, ResolveThreadCount(iThreads), {},
                 [&](std::int32_t iFrom, std::int32_t iTo, TPiece& piece, int)
                 {
                     SumPiece(terms, iFrom, iTo, piece);
                     // TMixer packs its sum with the same function and factor, which keeps the
                     // rounding the same.
                     PackStereoFrames(piece.pLeft, piece.pRight,
                                      pOut + 2 * static_cast<std::size_t>(iFrom), 0, iTo - iFrom,
                                      dFactor);
                 });
    return buffer;
}

TValuePieces MixValuePieces(const std::vector<TSampleSlot>& slots, double dFactor, int iThreads)
{
    // The terms are built once and shared by the function's copies. The slots vector may go after
    // this call, but the samples it points to may not.
    const auto pTerms = std::make_shared<TSumTerms>(SumTermsOf(slots));
    const int iWorkers = ResolveThreadCount(iThreads);
    return [pTerms, dFactor, iWorkers](std::int32_t iFirst, std::int32_t iCount, double* pValues)
    {
        InterleavePieces(iFirst, iCount, 2, dFactor, iWorkers, pValues,
                         [&](std::int32_t iFrom, std::int32_t iTo, TPiece& piece)
                         { SumPiece(*pTerms, iFrom, iTo, piece); });
    };
}
