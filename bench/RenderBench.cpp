// Speed of the renderers, as real-time factors: seconds of audio rendered per second of wall
// time (the "realtime" counter). The routed pass runs on 10 s and 60 s sources, plain and with
// fading and direction; the manual and up-and-down passes on 60 s. Sources are mono at 44.1 kHz.

#include "signal/Block.h"
#include "sound/WaveSound.h"
#include "synthesis/RenderManual.h"
#include "synthesis/RenderRouted.h"
#include "synthesis/UpDown.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

namespace
{
constexpr std::int32_t Rate = 44100;

// A source of iSeconds: two tones and a little noise, well below full scale.
void MakeSource(TWaveSound& source, std::int32_t iSeconds)
{
    const std::int32_t iCount = iSeconds * Rate;
    source.m_pFirst.reset(new std::int16_t[static_cast<std::size_t>(iCount)]);
    source.m_iCount = iCount;
    source.m_iRate = Rate;
    source.m_iChannel = 0;
    std::uint32_t state = 1;
    for (std::int32_t i = 0; i < iCount; ++i)
    {
        state = state * 1664525u + 1013904223u;
        const double t = static_cast<double>(i) / Rate;
        const double dValue = 9000 * std::sin(2 * 3.141592653589793 * 440 * t) +
                              4000 * std::sin(2 * 3.141592653589793 * 1234.5 * t) +
                              static_cast<double>(state >> 22) - 512;
        source.m_pFirst[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(dValue);
    }
}

void SetRealTimeFactor(benchmark::State& state, std::int32_t iSeconds)
{
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(iSeconds) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

void BM_RenderRouted(benchmark::State& state)
{
    const auto iSeconds = static_cast<std::int32_t>(state.range(0));
    const bool bFull = state.range(1) != 0;
    TWaveSound source;
    MakeSource(source, iSeconds);
    TRoutedSettings settings;
    settings.bFading = bFull;
    settings.bDirection = bFull;
    Block left, right, delays(ManualPointCount);
    for (auto _ : state)
    {
        TSampleBuffer result =
            RenderRouted(source, TRouteSettings{}, settings, left, right, delays);
        benchmark::DoNotOptimize(result.pData.get());
    }
    SetRealTimeFactor(state, iSeconds);
}
BENCHMARK(BM_RenderRouted)
    ->ArgNames({"seconds", "fade_direction"})
    ->Args({10, 0})
    ->Args({10, 1})
    ->Args({60, 0})
    ->Args({60, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_RenderManual(benchmark::State& state)
{
    const auto iSeconds = static_cast<std::int32_t>(state.range(0));
    TWaveSound source;
    MakeSource(source, iSeconds);
    Block delays(ManualPointCount), left, right;
    for (int k = 0; k < ManualPointCount; ++k)
        delays[k] = 30 * std::sin(k * 0.4);
    for (auto _ : state)
    {
        TSampleBuffer result = RenderManual(source, delays, left, right);
        benchmark::DoNotOptimize(result.pData.get());
    }
    SetRealTimeFactor(state, iSeconds);
}
BENCHMARK(BM_RenderManual)
    ->ArgName("seconds")
    ->Arg(60)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_RenderUpDown(benchmark::State& state)
{
    const auto iSeconds = static_cast<std::int32_t>(state.range(0));
    TWaveSound source;
    MakeSource(source, iSeconds);
    Block curve(UpDownPointCount), left, right;
    curve.Fill(UpDownInitialLevel);
    for (auto _ : state)
    {
        const double dPeak = RenderUpDown(source, curve, 1.5, left, right);
        TSampleBuffer result = PackUpDown(source, left, right, dPeak);
        benchmark::DoNotOptimize(result.pData.get());
    }
    SetRealTimeFactor(state, iSeconds);
}
BENCHMARK(BM_RenderUpDown)
    ->ArgName("seconds")
    ->Arg(60)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
} // namespace

BENCHMARK_MAIN();
