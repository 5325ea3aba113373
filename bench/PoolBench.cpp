// The worker pool's ways of saving time, each beside the plain way in one run, on every core.
//
// BM_EmptyRuns, BM_Route and BM_MixSum: the pool's kept threads ("own_threads" 0) against
// threads made for every run (1), which is what a run gets while another run holds the pool;
// here a thread holds it, waiting inside a run of its own without using a processor. The work:
// runs that do nothing, which leaves only their cost; the routed pass of the command line,
// straight to 16 bits, on 1 s and 60 s of mono; and the mixer's sum of one 60 s stereo slot,
// formed and packed.
//
// BM_FirstTouch: a result buffer of 106 MB (ten minutes of stereo at 16 bits) fresh from the
// system, written once on every core and given back, as a one-off pass writes its result:
// handed out by ParallelFrames, whose workers each start on a stretch of their own ("one_counter"
// 0), against the same units handed out in turn from one counter by ShareParts (1); each with
// and without the advice to use huge pages ("advise").

#include "BenchSource.h"
#include "base/LargeMemory.h"

#include "base/Parallel.h"
#include "signal/Block.h"
#include "sound/WaveSound.h"
#include "synthesis/Mixer.h"
#include "synthesis/RenderManual.h"
#include "synthesis/RenderRouted.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
#include <utility>

namespace
{
constexpr std::int32_t Rate = 44100;

// Holds the pool with a run of two parts whose first waits, without using a processor, until
// the holder is destroyed.
class TPoolHolder
{
public:
    TPoolHolder()
        : m_Thread(
              [this]
              {
                  ShareParts(2, 2,
                             [this](int iPart, int)
                             {
                                 if (iPart != 0)
                                     return;
                                 m_bHolding = true;
                                 m_bHolding.notify_all();
                                 m_bRelease.wait(false);
                             });
              })
    {
        m_bHolding.wait(false);
    }
    ~TPoolHolder()
    {
        m_bRelease = true;
        m_bRelease.notify_all();
        m_Thread.join();
    }
    TPoolHolder(const TPoolHolder&) = delete;
    TPoolHolder& operator=(const TPoolHolder&) = delete;

private:
    std::atomic<bool> m_bHolding{false};
    std::atomic<bool> m_bRelease{false};
    std::thread m_Thread;
};

// Runs body() once before the timing and once per iteration, with the pool held when
// bOwnThreads.
template <typename TBody>
void TimeRuns(benchmark::State& state, bool bOwnThreads, const TBody& body)
{
    std::unique_ptr<TPoolHolder> pHolder;
    if (bOwnThreads)
        pHolder = std::make_unique<TPoolHolder>();
    body();
    for (auto _ : state)
        body();
}

void BM_EmptyRuns(benchmark::State& state)
{
    const int iCores = ResolveThreadCount(0);
    TimeRuns(state, state.range(0) != 0, [&] { ShareParts(iCores, iCores, [](int, int) {}); });
}
BENCHMARK(BM_EmptyRuns)
    ->ArgNames({"own_threads"})
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void BM_Route(benchmark::State& state)
{
    const auto iSeconds = static_cast<std::int32_t>(state.range(0));
    TWaveSound source;
    MakeBenchSource(source, iSeconds, Rate);
    Block delays(ManualPointCount);
    TimeRuns(state, state.range(1) != 0,
             [&]
             {
                 TSampleBuffer result =
                     RenderRoutedSamples(source, TRouteSettings{}, TRoutedSettings{}, delays);
                 benchmark::DoNotOptimize(result.pData.get());
             });
}
BENCHMARK(BM_Route)
    ->ArgNames({"seconds", "own_threads"})
    ->ArgsProduct({{1, 60}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_MixSum(benchmark::State& state)
{
    TWaveSound source;
    MakeBenchSource(source, 60, Rate);
    TMixer mixer;
    Block left = BlockFromSamples(source.m_pFirst.get(), source.m_iCount);
    Block right = BlockFromSamples(source.m_pFirst.get(), source.m_iCount);
    right.ScaleBy(-0.5);
    mixer.AddToSlot(0, Rate, std::move(left), std::move(right));
    TimeRuns(state, state.range(0) != 0,
             [&]
             {
                 mixer.SumReady = false;
                 TSampleBuffer result = mixer.RenderSum();
                 benchmark::DoNotOptimize(result.pData.get());
             });
}
BENCHMARK(BM_MixSum)
    ->ArgNames({"own_threads"})
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_FirstTouch(benchmark::State& state)
{
    constexpr std::int32_t Values = 2 * 600 * Rate;
    // The units ParallelFrames makes of this many values: its largest, on up to hundreds of cores.
    constexpr std::int32_t Unit = 4096;
    const bool bOneCounter = state.range(0) != 0;
    const bool bAdvise = state.range(1) != 0;
    const int iCores = ResolveThreadCount(0);
    const auto Fill = [](std::int16_t* p, std::int32_t iFrom, std::int32_t iTo)
    {
        for (std::int32_t i = iFrom; i < iTo; ++i)
            p[i] = static_cast<std::int16_t>(i);
    };
    for (auto _ : state)
    {
        const std::unique_ptr<std::int16_t[]> pValues(new std::int16_t[Values]);
        std::int16_t* p = pValues.get();
        if (bAdvise)
            AdviseHugePages(p, Values * sizeof(std::int16_t));
        if (bOneCounter)
            ShareParts(iCores, (Values + Unit - 1) / Unit,
                       [&](int iPart, int)
                       { Fill(p, iPart * Unit, std::min(Values, (iPart + 1) * Unit)); });
        else
            ParallelFrames(Values, iCores,
                           [&](std::int32_t iFrom, std::int32_t iTo, int) { Fill(p, iFrom, iTo); });
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_FirstTouch)
    ->ArgNames({"one_counter", "advise"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
} // namespace

BENCHMARK_MAIN();
