#include "signal/Sonogram.h"

#include "base/LargeMemory.h"
#include "base/Parallel.h"
#include "signal/Block.h"
#include "signal/FastDecibels.h"
#include "signal/SonogramLevels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

namespace
{
constexpr int FrameLength = 512;
constexpr int Hop = FrameLength / 2;
constexpr int Bins = TSpectrumResult::Height;
// A time step without any power is pushed this many decibels down, so that it shows black.
constexpr double SilentOffset = -1000.0;
constexpr char ApplicationTitle[] = "Kirvane";

// What the time steps hand to the drawing: every channel's 256 decibel values and its loudest
// bin, and whether the step was reached before a stop request. The values are kept in single
// precision, half the memory of the doubles they are computed in; the drawing finds the level
// of almost every one from that alone and computes the step again for the few it cannot (see
// DrawColumns).
struct TAnalysis
{
    const std::int16_t* pSamples = nullptr;
    int iChannels = 1;
    int iSteps = 0;
    // Row (step * channels + channel), Bins values each. Left uninitialised: its pages are first
    // touched share by share on every thread, then each worker writes the rows of its steps.
    std::unique_ptr<float[]> store;
    std::vector<double> maxima; // one per row
    std::vector<char> analysed; // one per step; char so that threads write separate bytes

    float* StepRows(int iStep)
    {
        return store.get() +
               static_cast<std::size_t>(iStep) * static_cast<std::size_t>(iChannels) * Bins;
    }
    const float* StepRows(int iStep) const
    {
        return store.get() +
               static_cast<std::size_t>(iStep) * static_cast<std::size_t>(iChannels) * Bins;
    }
};

// Loads channel j's frame at a time step into frame, as a plain signal without its mean.
void LoadFrame(const TAnalysis& analysis, Block& frame, int iStep, int j)
{
    const int iChannels = analysis.iChannels;
    const std::int16_t* pFirst =
        analysis.pSamples + static_cast<std::ptrdiff_t>(iStep) * Hop * iChannels;
    // The previous frame left the block holding a power spectrum; start from a plain signal
    // again so that the mean below is taken over all 512 samples of every frame.
    frame.m_eDomain = dmTime;
    frame.m_dStep = 1.0;
    frame.Fill(0.0, 0, -1);
    double* pFrame = frame.Data();
    for (int k = 0; k < FrameLength; ++k)
        pFrame[k] = pFirst[j + k * iChannels];
    frame.RemoveMean();
}

// The decibel values of the power spectrum in frame, in place, exactly as the block's conversion
// gives them in double; returns their largest.
double ExactChannelDecibels(Block& frame)
{
    frame.ToDecibels();
    BlockExtremes extremes;
    frame.GetExtremes(extremes, 0, Bins - 1);
    if (extremes.dMax == 0.0)
        frame.AddScalar(SilentOffset);
    return extremes.dMax;
}

// The decibel values of channel j at a time step, in frame, exactly as the block's conversion
// gives them in double; returns their largest. The same computation whenever it is made, so that
// the drawing may make it again.
double AnalyseChannel(const TAnalysis& analysis, Block& frame, int iStep, int j)
{
    LoadFrame(analysis, frame, iStep, j);
    frame.Spectrum(true, false);
    return ExactChannelDecibels(frame);
}

// A bin's decibel value as the block's conversion computes it.
double ExactDecibels(double dPower)
{
    return 10 * std::log10(dPower);
}

// What AnalyseChannel gives for the first Bins values, with the logarithms taken in SIMD lanes:
// the decibel values in pRow, each within DecibelLaneError of AnalyseChannel's (rounded to single
// precision), and the largest of AnalyseChannel's exactly, which is returned. A spectrum the lanes
// do not cover in the same way (silence, or no power below the block's floor bound) is converted
// as AnalyseChannel converts it.
double AnalyseChannelInLanes(const TAnalysis& analysis, Block& frame, int iStep, int j, float* pRow)
{
    LoadFrame(analysis, frame, iStep, j);
    frame.Spectrum(true, false);
    const double* pPower = frame.Data();

    // The power of every bin is a sum of squares: zero or positive. A zero bin takes the level of
    // the smallest positive one, as the block's conversion gives it (the bins above these are
    // all zero, so the smallest positive power of the block is among them).
    double dSmallest = DecibelFloorBound;
    double dLargest = 0.0;
    int iSmallest = -1;
    for (int e = 0; e < Bins; ++e)
    {
        const double dPower = pPower[e];
        if (dPower > 0.0 && dPower < dSmallest)
        {
            dSmallest = dPower;
            iSmallest = e;
        }
        dLargest = std::max(dLargest, dPower);
    }
    if (iSmallest < 0 || !(dLargest < DecibelFloorBound))
    {
        const double dMax = ExactChannelDecibels(frame);
        const double* pValues = frame.Data();
        for (int e = 0; e < Bins; ++e)
            pRow[e] = static_cast<float>(pValues[e]);
        return dMax;
    }

    double aDecibels[Bins];
    DecibelsInLanes(pPower, aDecibels, Bins);
    double dLaneMax = aDecibels[iSmallest];
    for (int e = 0; e < Bins; ++e)
    {
        if (!(pPower[e] > 0.0))
            aDecibels[e] = aDecibels[iSmallest];
        dLaneMax = std::max(dLaneMax, aDecibels[e]);
    }
    // The bin whose exact value is the largest lies within twice the lanes' error of the largest
    // lane value; those few are computed exactly (a zero bin's exact value is the smallest
    // positive bin's, never above a positive bin's).
    double dMax = -DecibelFloorBound;
    for (int e = 0; e < Bins; ++e)
        if (pPower[e] > 0.0 && aDecibels[e] >= dLaneMax - 2 * DecibelLaneError)
            dMax = std::max(dMax, ExactDecibels(pPower[e]));
    if (dMax == 0.0)
        for (double& dValue : aDecibels)
            dValue += SilentOffset;
    for (int e = 0; e < Bins; ++e)
        pRow[e] = static_cast<float>(aDecibels[e]);
    return dMax;
}

void AnalyseStep(TAnalysis& analysis, Block& frame, int iStep)
{
    const int iChannels = analysis.iChannels;
    float* pRow = analysis.StepRows(iStep);
    for (int j = 0; j < iChannels; ++j, pRow += Bins)
        analysis.maxima[static_cast<std::size_t>(iStep * iChannels + j)] =
            AnalyseChannelInLanes(analysis, frame, iStep, j, pRow);
}

// A worker's block, on cache lines of its own: the transforms write its description at every
// step, which would otherwise pull a neighbouring worker's block away from that worker's core.
struct alignas(64) TWorkerFrame
{
    Block frame{FrameLength};
};

// Touches iBytes of fresh memory at p once per page, each of iThreads shares of it by one thread,
// before threads that write it side by side (steps handed out one at a time, columns that lie on
// every row) fault in the same large pages together: each would clear a page of its own, and all
// but one of those are thrown away.
void FirstTouchInShares(void* p, std::size_t iBytes, int iThreads)
{
    auto* pBytes = static_cast<unsigned char*>(p);
    ShareParts(iThreads, iThreads,
               [&](int iPart, int)
               {
                   constexpr std::size_t Page = 4096;
                   const std::size_t iShare = static_cast<std::size_t>(iThreads);
                   const std::size_t iFrom = iBytes * static_cast<std::size_t>(iPart) / iShare;
                   const std::size_t iTo = iBytes * static_cast<std::size_t>(iPart + 1) / iShare;
                   for (std::size_t i = iFrom; i < iTo; i += Page)
                       pBytes[i] = 0;
               });
}

// Steps are handed out one at a time, so a stop request leaves every thread between two steps.
// The progress points are reported in order, each once more steps than it are done: by the
// calling thread (worker 0) after each of its steps while they run, and here for the rest once
// they have ended.
void RunSteps(TAnalysis& analysis, const std::function<bool()>& shouldStop, int iThreads,
              const TProgress& progress)
{
    std::vector<TWorkerFrame> frames(static_cast<std::size_t>(iThreads));
    std::atomic<int> done{0};
    std::atomic<bool> stopped{false};
    std::mutex pollMutex;
    // The next point to report; touched by the calling thread, and here after the workers.
    int iPoint = 0;
    const auto ReportUpTo = [&](int iDone)
    {
        for (; iPoint < analysis.iSteps && iPoint < iDone; iPoint += 0x10000)
            ReportProgress(progress, iPoint, analysis.iSteps);
    };

    ShareParts(iThreads, analysis.iSteps,
               [&](int iStep, int iWorker)
               {
                   if (stopped.load(std::memory_order_relaxed))
                       return;
                   AnalyseStep(analysis, frames[static_cast<std::size_t>(iWorker)].frame, iStep);
                   analysis.analysed[static_cast<std::size_t>(iStep)] = 1;
                   const int iDone = done.fetch_add(1, std::memory_order_relaxed) + 1;
                   if (progress && iWorker == 0)
                   {
                       std::lock_guard<std::mutex> lock(pollMutex);
                       ReportUpTo(iDone);
                   }
                   if (shouldStop)
                   {
                       std::lock_guard<std::mutex> lock(pollMutex);
                       if (!stopped.load(std::memory_order_relaxed) && shouldStop())
                           stopped.store(true, std::memory_order_relaxed);
                   }
               });
    ReportUpTo(done.load());
}

// Colours columns iFirst .. iEnd - 1 of the picture, every pixel of them: columns of steps never
// analysed are black. A value whose level its float does not settle (a few in ten thousand: the
// ones within a float's rounding of a level's edge) is taken from its step computed again.
void DrawColumns(const TAnalysis& analysis, float fOffset, float fScale, int iFirst, int iEnd,
                 std::uint32_t* pPixels)
{
    const auto iWidth = static_cast<std::size_t>(analysis.iSteps);
    Block frame(FrameLength);
    int aLevels[2][Bins];
    for (int c = iFirst; c < iEnd; ++c)
    {
        std::uint32_t* pColumn = pPixels + c;
        if (!analysis.analysed[static_cast<std::size_t>(c)])
        {
            for (std::size_t e = 0; e < Bins; ++e)
                pColumn[e * iWidth] = 0;
            continue;
        }
        const float* pRows = analysis.StepRows(c);
        for (int j = 0; j < analysis.iChannels; ++j, pRows += Bins)
        {
            bool bExact = false;
            for (int e = 0; e < Bins; ++e)
            {
                int iLevel = SpectrumLevelFromRounded(pRows[e], fOffset, fScale);
                if (iLevel < 0)
                {
                    if (!bExact)
                    {
                        AnalyseChannel(analysis, frame, c, j);
                        bExact = true;
                    }
                    iLevel = SpectrumLevel(frame.Data()[e], fOffset, fScale);
                }
                aLevels[j][e] = iLevel;
            }
        }
        for (int e = 0; e < Bins; ++e)
        {
            const auto L = static_cast<std::uint32_t>(aLevels[0][e]);
            std::uint32_t colour;
            if (analysis.iChannels == 2)
                colour = (L << 16) | static_cast<std::uint32_t>(aLevels[1][e]);
            else
                colour = (L << 16) | (L << 8) | L;
            pColumn[static_cast<std::size_t>(Bins - 1 - e) * iWidth] = colour;
        }
    }
}
} // namespace

TSpectrumResult BuildSpectrumPicture(const std::int16_t* pSamples, std::int32_t iCount,
                                     bool bStereo, const std::function<bool()>& shouldStop,
                                     int iThreads, const TProgress& progress)
{
    TSpectrumResult result;
    int q = 2 * (iCount / FrameLength) - 1;
    if (q <= 0)
    {
        result.eKind = TSpectrumResult::srNotEnough;
        result.message = "Not enough data: " + std::to_string(iCount) + " samples only.";
        result.caption = ApplicationTitle;
        return result;
    }

    TAnalysis analysis;
    analysis.pSamples = pSamples;
    analysis.iChannels = bStereo ? 2 : 1;
    if (bStereo)
        q /= 2;
    analysis.iSteps = q;
    const std::size_t iRows =
        static_cast<std::size_t>(q) * static_cast<std::size_t>(analysis.iChannels);
    analysis.store.reset(new float[iRows * Bins]);
    AdviseHugePages(analysis.store.get(), iRows * Bins * sizeof(float));
    analysis.maxima.resize(iRows);
    analysis.analysed.assign(static_cast<std::size_t>(q), 0);

    if (iThreads <= 0)
        iThreads = ResolveThreadCount(0);
    iThreads = std::min(iThreads, q);
    FirstTouchInShares(analysis.store.get(), iRows * Bins * sizeof(float), iThreads);
    RunSteps(analysis, shouldStop, iThreads, progress);

    // The running maximum is single precision, as the levels are scaled by it; taking it in step
    // order after the threads have finished gives the value a single pass would have given.
    float fMax = -1e20f;
    for (std::size_t iRow = 0; iRow < iRows; ++iRow)
    {
        const std::size_t iStep = iRow / static_cast<std::size_t>(analysis.iChannels);
        if (analysis.analysed[iStep] && analysis.maxima[iRow] > fMax)
            fMax = static_cast<float>(analysis.maxima[iRow]);
    }
    if (fMax == 0.0f)
    {
        result.eKind = TSpectrumResult::srEmpty;
        result.message = "Empty data!";
        result.caption = "Error";
        ReportProgressEnd(progress, q);
        return result;
    }

    const float fOffset = 60.0f - fMax;
    const float fScale = 255.0f / 60.0f;
    result.iWidth = q;
    const std::size_t iPixels = static_cast<std::size_t>(q) * Bins;
    result.pixels.reserve(iPixels);
    AdviseHugePages(result.pixels.data(), iPixels * sizeof(std::uint32_t));
    // Left uninitialised: the drawing writes every pixel.
    result.pixels.resize(iPixels);
    std::uint32_t* pPixels = result.pixels.data();
    // Each thread colours a stretch of consecutive columns, which lies on every row.
    FirstTouchInShares(pPixels, iPixels * sizeof(std::uint32_t), iThreads);
    ShareParts(iThreads, iThreads,
               [&](int iPart, int)
               {
                   const auto Column = [&](int k)
                   { return static_cast<int>(static_cast<long long>(q) * k / iThreads); };
                   DrawColumns(analysis, fOffset, fScale, Column(iPart), Column(iPart + 1),
                               pPixels);
               });
    ReportProgressEnd(progress, q);
    return result;
}
