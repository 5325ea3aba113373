// Speed of the renderers, as real-time factors: seconds of audio rendered per second of wall
// time (the "realtime" counter). Each pass runs as the scalar reference and as the fast path on
// 1, 2, 4 and 8 threads and on every core, in one run, so that the factors can be set side by
// side. The routed pass runs on 10 s and 60 s sources, plain and with fading and direction, on
// a 600 s source plain, on the circle route, and on paths beside the line they stand for; the
// manual and up-and-down passes and the mixer's sum on 60 s, a scene's mix of three slots on 1,
// 60 and 600 s (also with the thread count left to the mixer, "threads" 0).
// Sources are mono at 44.1 kHz.
// BM_Ceiling runs work that shares nothing on the same threads, for the machine's own gains;
// BM_MemoryCeiling does the same for work that memory bounds, as the mixer's sum is.

#include "BenchSource.h"

#include "base/Parallel.h"
#include "signal/Block.h"
#include "sound/WaveSound.h"
#include "synthesis/Mixer.h"
#include "synthesis/RenderManual.h"
#include "synthesis/RenderRouted.h"
#include "synthesis/UpDown.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace
{
constexpr std::int32_t Rate = 44100;
// The thread argument that stands for the scalar reference.
constexpr int Reference = -1;

void SetCounters(benchmark::State& state, std::int32_t iSeconds, int iThreads)
{
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(iSeconds) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    state.counters["threads"] = iThreads == Reference ? 0 : ResolveThreadCount(iThreads);
}

// Times render() once per iteration, after one pass before the timing starts, as a window
// renders again into the blocks of its last pass: the timed passes then find the blocks' pages
// in memory, while each result buffer is new.
template <typename TRender> void TimeRenders(benchmark::State& state, const TRender& render)
{
    TSampleBuffer first = render();
    benchmark::DoNotOptimize(first.pData.get());
    for (auto _ : state)
    {
        TSampleBuffer result = render();
        benchmark::DoNotOptimize(result.pData.get());
    }
}

// The fast path's thread counts: 1, 2, 4 and 8 as far as the machine has cores, then every core.
std::vector<int> FastThreadCounts()
{
    const int iCores = ResolveThreadCount(0);
    std::vector<int> counts;
    for (int iThreads : {1, 2, 4, 8})
        if (iThreads < iCores)
            counts.push_back(iThreads);
    counts.push_back(iCores);
    return counts;
}

// The last argument: each of FastThreadCounts.
void FastArguments(benchmark::internal::Benchmark* pBenchmark,
                   const std::vector<std::int64_t>& first)
{
    std::vector<std::int64_t> args = first;
    args.push_back(0);
    for (int iThreads : FastThreadCounts())
    {
        args.back() = iThreads;
        pBenchmark->Args(args);
    }
}

// The last argument: the reference, then each of FastThreadCounts.
void ThreadArguments(benchmark::internal::Benchmark* pBenchmark,
                     const std::vector<std::int64_t>& first)
{
    std::vector<std::int64_t> args = first;
    args.push_back(Reference);
    pBenchmark->Args(args);
    FastArguments(pBenchmark, first);
}

void BM_RenderRouted(benchmark::State& state)
{
    const auto iSeconds = static_cast<std::int32_t>(state.range(0));
    const bool bFull = state.range(1) != 0;
    const auto iThreads = static_cast<int>(state.range(2));
    TWaveSound source;
    MakeBenchSource(source, iSeconds, Rate);
    TRoutedSettings settings;
    settings.bFading = bFull;
    settings.bDirection = bFull;
    Block left, right, delays(ManualPointCount);
    const auto Render = [&]
    {
        return iThreads == Reference
                   ? RenderRoutedReference(source, TRouteSettings{}, settings, left, right, delays)
                   : RenderRouted(source, TRouteSettings{}, settings, left, right, delays, {},
                                  iThreads);
    };
    TimeRenders(state, Render);
    SetCounters(state, iSeconds, iThreads);
}
BENCHMARK(BM_RenderRouted)
    ->ArgNames({"seconds", "fade_direction", "threads"})
    ->Apply(
        [](benchmark::internal::Benchmark* b)
        {
            for (std::int64_t iSeconds : {10, 60})
                for (std::int64_t iFull : {0, 1})
                    ThreadArguments(b, {iSeconds, iFull});
            // A ten-minute source: 420 MB of result blocks and a 106 MB buffer, which comes
            // fresh from the system on each pass. One thread and every core.
            b->Args({600, 0, 1});
            b->Args({600, 0, ResolveThreadCount(0)});
        })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Renders the route over a source of iSeconds with the default receivers, by the plain
// reference or the threaded pass, and times the renders.
void TimeRoute(benchmark::State& state, const TRouteSettings& route, std::int32_t iSeconds,
               int iThreads)
{
    TWaveSound source;
    MakeBenchSource(source, iSeconds, Rate);
    Block left, right, delays(ManualPointCount);
    const auto Render = [&]
    {
        return iThreads == Reference
                   ? RenderRoutedReference(source, route, TRoutedSettings{}, left, right, delays)
                   : RenderRouted(source, route, TRoutedSettings{}, left, right, delays, {},
                                  iThreads);
    };
    TimeRenders(state, Render);
    SetCounters(state, iSeconds, iThreads);
}

// The circle page's route, whose positions come from cos and sin frame by frame.
void BM_RenderRoutedCircle(benchmark::State& state)
{
    const auto iSeconds = static_cast<std::int32_t>(state.range(0));
    const auto iThreads = static_cast<int>(state.range(1));
    TRouteSettings route;
    route.ePage = rpCircle;
    TimeRoute(state, route, iSeconds, iThreads);
}
BENCHMARK(BM_RenderRoutedCircle)
    ->ArgNames({"seconds", "threads"})
    ->Args({60, Reference})
    ->Args({60, 1})
    ->Apply(
        [](benchmark::internal::Benchmark* b) {
            b->Args({60, ResolveThreadCount(0)});
        })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The path page's routes beside the line they stand for: the default line (route 0), a path
// of the same two points (1), that must keep to the line's speed, and a smooth path through 20
// points that wanders round the receivers (2), with 20 straight points of the same (3).
TRouteSettings BenchRoute(std::int64_t iRoute)
{
    TRouteSettings route;
    if (iRoute == 0)
        return route;
    route.ePage = rpPath;
    if (iRoute == 1)
    {
        route.path.points = {{route.dFromX, route.dFromY, 0}, {route.dToX, route.dToY, 0}};
        return route;
    }
    route.path.points.clear();
    for (int k = 0; k < 20; ++k)
    {
        const double dAngle = k * 0.35;
        const double dRadius = 2 + 0.8 * std::sin(k * 1.7);
        route.path.points.push_back({dRadius * std::cos(dAngle), dRadius * std::sin(dAngle), 0});
    }
    route.path.bSmooth = iRoute == 2;
    return route;
}

void BM_RenderRoutedPath(benchmark::State& state)
{
    const auto iSeconds = static_cast<std::int32_t>(state.range(0));
    const TRouteSettings route = BenchRoute(state.range(1));
    const auto iThreads = static_cast<int>(state.range(2));
    TimeRoute(state, route, iSeconds, iThreads);
}
BENCHMARK(BM_RenderRoutedPath)
    ->ArgNames({"seconds", "route", "threads"})
    ->Apply(
        [](benchmark::internal::Benchmark* b)
        {
            for (std::int64_t iRoute : {0, 1, 2, 3})
                FastArguments(b, {10, iRoute});
        })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_RenderManual(benchmark::State& state)
{
    const auto iSeconds = static_cast<std::int32_t>(state.range(0));
    const auto iThreads = static_cast<int>(state.range(1));
    TWaveSound source;
    MakeBenchSource(source, iSeconds, Rate);
    Block delays(ManualPointCount), left, right;
    for (int k = 0; k < ManualPointCount; ++k)
        delays[k] = 30 * std::sin(k * 0.4);
    const auto Render = [&]
    {
        return iThreads == Reference ? RenderManualReference(source, delays, left, right)
                                     : RenderManual(source, delays, left, right, {}, iThreads);
    };
    TimeRenders(state, Render);
    SetCounters(state, iSeconds, iThreads);
}
BENCHMARK(BM_RenderManual)
    ->ArgNames({"seconds", "threads"})
    ->Apply([](benchmark::internal::Benchmark* b) { ThreadArguments(b, {60}); })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_RenderUpDown(benchmark::State& state)
{
    const auto iSeconds = static_cast<std::int32_t>(state.range(0));
    const auto iThreads = static_cast<int>(state.range(1));
    TWaveSound source;
    MakeBenchSource(source, iSeconds, Rate);
    Block curve(UpDownPointCount), left, right;
    curve.Fill(UpDownInitialLevel);
    const auto Render = [&]
    {
        if (iThreads == Reference)
        {
            const double dPeak = RenderUpDownReference(source, curve, 1.5, left, right);
            return PackUpDownReference(source, left, right, dPeak);
        }
        const double dPeak = RenderUpDown(source, curve, 1.5, left, right, {}, iThreads);
        return PackUpDown(source, left, right, dPeak, iThreads);
    };
    TimeRenders(state, Render);
    SetCounters(state, iSeconds, iThreads);
}
BENCHMARK(BM_RenderUpDown)
    ->ArgNames({"seconds", "threads"})
    ->Apply([](benchmark::internal::Benchmark* b) { ThreadArguments(b, {60}); })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// The mixer with one slot of 60 s of stereo: the sum formed and rendered to 16 bits, as Play on
// the sum tab does after a gain has changed. The sum's arithmetic is the same on any number of
// threads, so one thread stands for the plain pass.
void BM_MixSum(benchmark::State& state)
{
    const auto iSeconds = static_cast<std::int32_t>(state.range(0));
    const auto iThreads = static_cast<int>(state.range(1));
    TWaveSound source;
    MakeBenchSource(source, iSeconds, Rate);
    TMixer mixer;
    mixer.Threads = iThreads;
    Block left = BlockFromSamples(source.m_pFirst.get(), source.m_iCount);
    Block right = BlockFromSamples(source.m_pFirst.get(), source.m_iCount);
    right.ScaleBy(-0.5);
    mixer.AddToSlot(0, Rate, std::move(left), std::move(right));
    mixer.SetGain(0, 6);
    const auto Render = [&]
    {
        mixer.SumReady = false;
        return mixer.RenderSum();
    };
    TimeRenders(state, Render);
    SetCounters(state, iSeconds, iThreads);
}
BENCHMARK(BM_MixSum)
    ->ArgNames({"seconds", "threads"})
    ->Apply([](benchmark::internal::Benchmark* b) { FastArguments(b, {60}); })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A scene's mix: three slots of stereo summed by TakeSum into the longest slot's storage and
// rendered to 16 bits, as a scene of three sources ends. The slots are filled before each pass,
// outside the timing, with Blocks whose pages are in memory, as the routes leave them. One
// second stands for the short scenes of a batch, 60 s and 600 s for long mixes.
void BM_MixScene(benchmark::State& state)
{
    const auto iSeconds = static_cast<std::int32_t>(state.range(0));
    const auto iThreads = static_cast<int>(state.range(1));
    TWaveSound source;
    MakeBenchSource(source, iSeconds, Rate);
    const Block left = BlockFromSamples(source.m_pFirst.get(), source.m_iCount);
    Block right = BlockFromSamples(source.m_pFirst.get(), source.m_iCount);
    right.ScaleBy(-0.5);
    TMixer mixer;
    mixer.Threads = iThreads;
    const auto Fill = [&]
    {
        for (int i = 0; i < 3; ++i)
        {
            mixer.AddToSlot(i, Rate, left, right);
            mixer.SetGain(i, 3 * i);
            mixer.SetInvert(i, i == 2);
        }
    };
    for (auto _ : state)
    {
        state.PauseTiming();
        Fill();
        state.ResumeTiming();
        TSampleBuffer result = mixer.TakeSum();
        benchmark::DoNotOptimize(result.pData.get());
    }
    SetCounters(state, iSeconds, iThreads);
}
BENCHMARK(BM_MixScene)
    ->ArgNames({"seconds", "threads"})
    ->Apply(
        [](benchmark::internal::Benchmark* b)
        {
            for (const std::int64_t iSeconds : {1, 60, 600})
            {
                b->Args({iSeconds, 0});
                FastArguments(b, {iSeconds});
            }
        })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Work that shares nothing between frames, handed out by the same thread helper as the passes:
// what it gains from n threads is what this machine gives such work, the ceiling for the
// passes' gains. "divisions" makes as many divisions as a routed pass of 60 s (two reads of 25
// per frame) in four independent chains, so that the divider sets the pace; "atan2_cos" makes
// the libm calls of the directional gain (an atan2 and a cos for each receiver).
struct alignas(64) TWorkerSum
{
    double d = 0;
};

void DivisionFrames(std::int32_t iFrom, std::int32_t iTo, double& dSum)
{
    double a[4] = {0, 0, 0, 0};
    for (std::int32_t j = iFrom; j < iTo; ++j)
    {
        const double dJ = j;
        for (int k = 0; k < 48; k += 4)
            for (int c = 0; c < 4; ++c)
                a[c] += dJ / (dJ + (k + c + 1));
        a[0] += dJ / (dJ + 49);
        a[1] += dJ / (dJ + 50);
    }
    dSum += a[0] + a[1] + a[2] + a[3];
}

void DirectionFrames(std::int32_t iFrom, std::int32_t iTo, double& dSum)
{
    for (std::int32_t j = iFrom; j < iTo; ++j)
    {
        const double dX = j * 3e-6 - 4;
        const double dY = 1 + j * 1e-6;
        dSum += std::cos(std::atan2(dY, dX + 0.1) - 2.8) + std::cos(std::atan2(dY, dX - 0.1) - 0.3);
    }
}

void BM_Ceiling(benchmark::State& state)
{
    constexpr std::int32_t Seconds = 60;
    const bool bDirection = state.range(0) != 0;
    const auto iThreads = static_cast<int>(state.range(1));
    std::vector<TWorkerSum> sums(static_cast<std::size_t>(ResolveThreadCount(iThreads)));
    for (auto _ : state)
        ParallelFrames(Seconds * Rate, iThreads,
                       [&](std::int32_t iFrom, std::int32_t iTo, int iWorker)
                       {
                           double& dSum = sums[static_cast<std::size_t>(iWorker)].d;
                           if (bDirection)
                               DirectionFrames(iFrom, iTo, dSum);
                           else
                               DivisionFrames(iFrom, iTo, dSum);
                       });
    benchmark::DoNotOptimize(sums.data());
    SetCounters(state, Seconds, iThreads);
}
BENCHMARK(BM_Ceiling)
    ->ArgNames({"atan2_cos", "threads"})
    ->Apply(
        [](benchmark::internal::Benchmark* b)
        {
            for (std::int64_t iDirection : {0, 1})
                FastArguments(b, {iDirection});
        })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Work that shares nothing but the memory, for the passes that memory bounds: the bytes of the
// mixer's sum of one 60 s stereo slot and its packing, moved in the same two runs over the same
// units, with next to no arithmetic. Each frame's two doubles are read and their doubles written
// to a second pair of arrays; then those are read and written as two 16-bit values. What it
// gains from n threads is what this machine's memory gives such work.
void BM_MemoryCeiling(benchmark::State& state)
{
    constexpr std::int32_t Seconds = 60;
    constexpr std::int32_t Frames = Seconds * Rate;
    const auto iThreads = static_cast<int>(state.range(0));
    std::vector<double> inLeft(Frames, 0.25), inRight(Frames, -0.5);
    std::vector<double> left(Frames), right(Frames);
    std::vector<std::int16_t> packed(2 * static_cast<std::size_t>(Frames));
    const double* pInLeft = inLeft.data();
    const double* pInRight = inRight.data();
    double* pLeft = left.data();
    double* pRight = right.data();
    std::int16_t* pPacked = packed.data();
    for (auto _ : state)
    {
        ParallelFrames(Frames, iThreads,
                       [=](std::int32_t iFrom, std::int32_t iTo, int)
                       {
                           for (std::int32_t i = iFrom; i < iTo; ++i)
                           {
                               pLeft[i] = 2 * pInLeft[i];
                               pRight[i] = 2 * pInRight[i];
                           }
                       });
        ParallelFrames(Frames, iThreads,
                       [=](std::int32_t iFrom, std::int32_t iTo, int)
                       {
                           for (std::int32_t i = iFrom; i < iTo; ++i)
                           {
                               pPacked[2 * i] = static_cast<std::int16_t>(pLeft[i] * 1000);
                               pPacked[2 * i + 1] = static_cast<std::int16_t>(pRight[i] * 1000);
                           }
                       });
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(pPacked);
    SetCounters(state, Seconds, iThreads);
}
BENCHMARK(BM_MemoryCeiling)
    ->ArgNames({"threads"})
    ->Apply([](benchmark::internal::Benchmark* b) { FastArguments(b, {}); })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
} // namespace

BENCHMARK_MAIN();
