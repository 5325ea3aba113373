// The spectrum analysis of a minute of stereo at 44,100 Hz, on one thread and on every core, in
// one run so that the two times can be compared directly.
#include "signal/PngFile.h"
#include "signal/Sonogram.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int Rate = 44100;
constexpr int Seconds = 60;

// A rising tone on the left, a falling one on the right, with a little noise in both: every time
// step has real content, as a rendered result would.
const std::vector<std::int16_t>& MinuteOfStereo()
{
    static const std::vector<std::int16_t> frames = []
    {
        const int iFrames = Rate * Seconds;
        std::vector<std::int16_t> values(2 * static_cast<std::size_t>(iFrames));
        double dLeftPhase = 0.0;
        double dRightPhase = 0.0;
        std::uint32_t uNoise = 12345u;
        for (int i = 0; i < iFrames; ++i)
        {
            const double t = static_cast<double>(i) / iFrames;
            dLeftPhase += 2.0 * 3.14159265358979 * (200.0 + 8000.0 * t) / Rate;
            dRightPhase += 2.0 * 3.14159265358979 * (8200.0 - 8000.0 * t) / Rate;
            uNoise = uNoise * 1664525u + 1013904223u;
            const double dNoise = (static_cast<double>(uNoise >> 16) - 32768.0) / 32768.0 * 300.0;
            values[2 * static_cast<std::size_t>(i)] =
                static_cast<std::int16_t>(12000.0 * std::sin(dLeftPhase) + dNoise);
            values[2 * static_cast<std::size_t>(i) + 1] =
                static_cast<std::int16_t>(9000.0 * std::sin(dRightPhase) - dNoise);
        }
        return values;
    }();
    return frames;
}

// The processor time this process's threads have used so far.
double ProcessSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

void BM_StereoMinute(benchmark::State& state)
{
    const std::vector<std::int16_t>& frames = MinuteOfStereo();
    const int iThreads = static_cast<int>(state.range(0));
    int iWidth = 0;
    const double dCpuBefore = ProcessSeconds();
    for (auto _ : state)
    {
        TSpectrumResult result = BuildSpectrumPicture(
            frames.data(), static_cast<std::int32_t>(frames.size()), true, {}, iThreads);
        iWidth = result.iWidth;
        benchmark::DoNotOptimize(result.pixels.data());
    }
    // The processor time of every thread of the process, so that the two rows show what all
    // cores together spend against one.
    state.counters["process_cpu_ms"] = benchmark::Counter(1e3 * (ProcessSeconds() - dCpuBefore),
                                                          benchmark::Counter::kAvgIterations);
    state.counters["columns"] = iWidth;
    state.counters["threads"] =
        iThreads > 0 ? iThreads : static_cast<double>(std::thread::hardware_concurrency());
}
} // namespace

// Argument 1: a single thread; 0: one thread per core.
BENCHMARK(BM_StereoMinute)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The analysis alone of an hour of stereo (the minute above, sixty times) on every core: what
// kirvane-render spectrum on the same hour is set against.
std::vector<std::int16_t> HourOfStereo()
{
    const std::vector<std::int16_t>& minute = MinuteOfStereo();
    std::vector<std::int16_t> hour;
    hour.reserve(60 * minute.size());
    for (int i = 0; i < 60; ++i)
        hour.insert(hour.end(), minute.begin(), minute.end());
    return hour;
}

void BM_StereoHour(benchmark::State& state)
{
    const std::vector<std::int16_t> hour = HourOfStereo();
    int iWidth = 0;
    for (auto _ : state)
    {
        TSpectrumResult result =
            BuildSpectrumPicture(hour.data(), static_cast<std::int32_t>(hour.size()), true, {}, 0);
        iWidth = result.iWidth;
        benchmark::DoNotOptimize(result.pixels.data());
    }
    state.counters["columns"] = iWidth;
}
BENCHMARK(BM_StereoHour)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Writing that hour's picture as a PNG: argument 256 puts all its rows in one piece, compressed
// on the calling thread alone; 0 lets the writer cut it into pieces for every core.
void BM_HourPicture(benchmark::State& state)
{
    static const TSpectrumResult picture = []
    {
        const std::vector<std::int16_t> hour = HourOfStereo();
        return BuildSpectrumPicture(hour.data(), static_cast<std::int32_t>(hour.size()), true, {},
                                    0);
    }();
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("kirvane-bench-picture-" + std::to_string(::getpid()) + ".png"))
                                 .string();
    for (auto _ : state)
    {
        if (WritePng(path, picture.iWidth, TSpectrumResult::Height, picture.pixels.data(),
                     static_cast<int>(state.range(0))) != psWritten)
        {
            state.SkipWithError("cannot write the picture");
            break;
        }
    }
    std::error_code error;
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path, error)) / 1e6;
    std::filesystem::remove(path, error);
}
BENCHMARK(BM_HourPicture)
    ->ArgName("rows_per_piece")
    ->Arg(256)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

BENCHMARK_MAIN();
