#pragma once

// What the whole-length passes (FastRender.cpp) and the passes in pieces (InPieces.h) share: the
// kernels' set-up, the workers' peaks, and the loops of the pieces, frames spread over the
// workers as ParallelFrames spreads them, each worker rendering a few thousand at a time into
// buffers on its own stack.

#include "base/Parallel.h"
#include "base/Progress.h"
#include "signal/Block.h"
#include "sound/WaveSound.h"
#include "synthesis/Acoustics.h"
#include "synthesis/FastKernels.h"
#include "synthesis/UpDown.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// Frames rendered at once: 64 KiB of doubles for both channels, which stay in the cache between
// their rendering and their use.
constexpr std::int32_t PieceFrames = 4096;

// The manual pass's kernel set up for the source and the curve, with nowhere yet to put its
// values.
inline TFastManualPass ManualPass(const TWaveSound& source, const Block& manualDelays,
                                  const LagrangeWeights& weights)
{
    TFastManualPass pass;
    pass.delayed = {&weights, source.IsStereo() ? source.m_pSecond.get() : source.m_pFirst.get(),
                    source.m_iCount};
    pass.pFirst = source.m_pFirst.get();
    pass.pCurve = manualDelays.Data();
    pass.iCurvePoints = manualDelays.GetSize();
    pass.dRate = source.m_iRate;
    pass.pLeft = nullptr;
    pass.pRight = nullptr;
    pass.pOut = nullptr;
    return pass;
}

// The up-and-down pass's kernels for both channels of the source (the second unused for one),
// with nowhere yet to put their values.
struct TUpDownPasses
{
    TFastUpDownPass first;
    TFastUpDownPass second;
    bool bTwo;
};

inline TUpDownPasses UpDownPasses(const TWaveSound& source, const Block& curve, double dDiffCm,
                                  const LagrangeWeights& weights)
{
    const std::int32_t iCount = source.m_pFirst ? source.m_iCount : 0;
    const double dLag = dDiffCm * MetresPerCentimetre / SpeedOfSound;
    TUpDownPasses passes;
    passes.bTwo = source.IsStereo();
    TFastUpDownPass& first = passes.first;
    first.channel = {&weights, source.m_pFirst.get(), iCount};
    first.pCurve = curve.Data();
    first.iCurvePoints = curve.GetSize();
    first.iOutput = UpDownOutputCount(iCount, dLag);
    first.dRate = source.m_iRate;
    first.dLag = dLag;
    first.pOut = nullptr;
    passes.second = first;
    passes.second.channel.pSamples = source.m_pSecond.get();
    return passes;
}

// One worker's largest magnitude, on a cache line of its own.
struct alignas(64) TWorkerPeak
{
    double dPeak;
};

// The largest of dStart and the workers' peaks.
inline double LargestOf(const std::vector<TWorkerPeak>& peaks, double dStart)
{
    double dPeak = dStart;
    for (const TWorkerPeak& worker : peaks)
        dPeak = std::max(dPeak, worker.dPeak);
    return dPeak;
}

// The buffers of one piece: frame iFrom of the piece at index 0.
struct TPiece
{
    double* pLeft;
    double* pRight;
};

// Calls fnPiece(iFrom, iTo, piece, iWorker) for consecutive pieces of at most PieceFrames frames
// covering 0 .. iTotal - 1, on iWorkers workers; progress as ParallelFrames reports it.
template <class F>
void ForEachPiece(std::int32_t iTotal, int iWorkers, const TProgress& progress, const F& fnPiece)
{
    ParallelFrames(
        iTotal, iWorkers,
        [&](std::int32_t iFrom, std::int32_t iTo, int iWorker)
        {
            alignas(64) double aLeft[PieceFrames];
            alignas(64) double aRight[PieceFrames];
            TPiece piece{aLeft, aRight};
            for (std::int32_t i = iFrom; i < iTo; i += PieceFrames)
                fnPiece(i, std::min(iTo, i + PieceFrames), piece, iWorker);
        },
        progress);
}

// Fills pValues with the iCount frames from iFirst on, iChannels interleaved, each the value
// fnRender(iFrom, iTo, piece) puts in the piece times dScale.
template <class F>
void InterleavePieces(std::int32_t iFirst, std::int32_t iCount, int iChannels, double dScale,
                      int iWorkers, double* pValues, const F& fnRender)
{
    ForEachPiece(iCount, iWorkers, {},
                 [&](std::int32_t iFrom, std::int32_t iTo, TPiece& piece, int)
                 {
                     fnRender(iFirst + iFrom, iFirst + iTo, piece);
                     double* pOut = pValues + static_cast<std::size_t>(iFrom) * iChannels;
                     for (std::int32_t k = 0; k < iTo - iFrom; ++k)
                     {
                         *pOut++ = piece.pLeft[k] * dScale;
                         if (iChannels == 2)
                             *pOut++ = piece.pRight[k] * dScale;
                     }
                 });
}
