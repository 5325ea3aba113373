// The whole `kirvane-render route` process on a 60 s mono source at 44.1 kHz, from start to
// exit, on every core and on one, beside the same command built with the scalar reference pass
// on one thread: the time a user waits at the command line, and the process's peak resident
// memory against what the pass must hold; the route, mix and spectrum commands on an hour of
// stereo; short commands, where the start of the process is most of their time; and the route
// beside the floor of its work, a process that only reads the source and writes a file of the
// result's size safely.

#include "base/Parallel.h"
#include "sound/StderrPrompts.h"
#include "sound/WaveWriter.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace
{
constexpr std::int32_t Rate = 44100;
constexpr std::int32_t Frames = 60 * Rate;

// The source and the result's place, in a folder of the run's own, removed at the end: iSeconds
// of noise in iChannels channels.
class TCommandFiles
{
public:
    explicit TCommandFiles(std::int32_t iSeconds = 60, std::int16_t iChannels = 1)
    {
        m_Folder = std::filesystem::temp_directory_path() /
                   ("kirvane-bench-command-" + std::to_string(::getpid()) + "-" +
                    std::to_string(iSeconds) + "s" + std::to_string(iChannels));
        std::filesystem::create_directories(m_Folder);
        m_Source = (m_Folder / "source.wav").string();
        m_Result = (m_Folder / "result.wav").string();
        m_Picture = (m_Folder / "result.png").string();
        const std::size_t iValues = static_cast<std::size_t>(iSeconds) * Rate * iChannels;
        std::vector<std::int16_t> values(iValues);
        std::uint32_t x = 12345;
        for (auto& v : values)
        {
            x = x * 1664525u + 1013904223u;
            v = static_cast<std::int16_t>(static_cast<std::int32_t>(x >> 18) - 8192);
        }
        TStderrPrompts prompts;
        m_bReady = WriteWave(m_Source, values.data(), static_cast<std::int32_t>(iValues), iChannels,
                             Rate, prompts);
    }
    ~TCommandFiles()
    {
        std::error_code error;
        std::filesystem::remove_all(m_Folder, error);
    }

    std::filesystem::path m_Folder;
    std::string m_Source;
    std::string m_Result;
    std::string m_Picture;
    bool m_bReady = false;
};

// Keeps this process on the first iCores processors it may use.
void UseCores(int iCores)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof(allowed), &allowed) != 0)
        return;
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    int iTaken = 0;
    for (int c = 0; c < CPU_SETSIZE && iTaken < iCores; ++c)
        if (CPU_ISSET(c, &allowed))
        {
            CPU_SET(c, &chosen);
            ++iTaken;
        }
    ::sched_setaffinity(0, sizeof(chosen), &chosen);
}

// What a child process used: its peak resident set in KiB and its minor page faults; a peak of
// -1 when it could not be run or did not exit with 0.
struct TChildUse
{
    long iPeakKiB = -1;
    long iFaults = 0;
    double dCpuSeconds = 0.0; // user and system time of all its threads
};

// Runs body() in a child process on iCores processors; body's return value is its exit status.
template <typename TBody> TChildUse RunChild(int iCores, const TBody& body)
{
    TChildUse use;
    const pid_t child = ::fork();
    if (child < 0)
        return use;
    if (child == 0)
    {
        UseCores(iCores);
        ::_exit(body());
    }
    int iStatus = 0;
    rusage usage{};
    if (::wait4(child, &iStatus, 0, &usage) != child || !WIFEXITED(iStatus) ||
        WEXITSTATUS(iStatus) != 0)
        return use;
    use.iPeakKiB = usage.ru_maxrss;
    use.iFaults = usage.ru_minflt;
    use.dCpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    return use;
}

// Runs the program at pszProgram with the arguments on the first iCores processors this process
// may use (0: every one), its standard output and error going nowhere when bQuiet.
TChildUse RunProgram(const char* pszProgram, const std::vector<std::string>& arguments,
                     int iCores = 0, bool bQuiet = false)
{
    std::vector<const char*> args = {pszProgram};
    for (const std::string& argument : arguments)
        args.push_back(argument.c_str());
    args.push_back(nullptr);
    return RunChild(iCores > 0 ? iCores : ResolveThreadCount(0),
                    [&]
                    {
                        if (bQuiet)
                        {
                            const int iNull = ::open("/dev/null", O_WRONLY);
                            ::dup2(iNull, 1);
                            ::dup2(iNull, 2);
                        }
                        ::execv(args[0], const_cast<char* const*>(args.data()));
                        return 127;
                    });
}

// The minute of mono that the route command's benchmarks share, and its result's place.
const TCommandFiles& MinuteOfMono()
{
    static const TCommandFiles files;
    return files;
}

// Times run() once per iteration, keeping the largest peak and fault count in most; false, with
// the benchmark skipped, once a run fails.
template <typename TRun>
bool RunEach(benchmark::State& state, const TRun& run, const std::string& failure, TChildUse& most)
{
    for (auto _ : state)
    {
        const TChildUse use = run();
        if (use.iPeakKiB < 0)
        {
            state.SkipWithError(failure.c_str());
            return false;
        }
        most.iPeakKiB = std::max(most.iPeakKiB, use.iPeakKiB);
        most.iFaults = std::max(most.iFaults, use.iFaults);
    }
    return true;
}

// The counters of a run of children: peak memory against what the pass holds, page faults. The
// reference pass holds the source at 2 bytes a frame, the two result Blocks at 16 and the
// stereo 16-bit buffer at 4; the command's pass, which keeps no Blocks, the source and the
// buffer: the ratio is given against both.
void ReportUse(benchmark::State& state, int iCores, const TChildUse& use)
{
    const double dPeak = static_cast<double>(use.iPeakKiB) * 1024;
    state.counters["cores"] = iCores;
    state.counters["peak_MiB"] = dPeak / (1 << 20);
    state.counters["per_reference_held"] = dPeak / (static_cast<double>(Frames) * (2 + 16 + 4));
    state.counters["per_command_held"] = dPeak / (static_cast<double>(Frames) * (2 + 4));
    state.counters["faults"] = static_cast<double>(use.iFaults);
}

// The whole command, and its build with the reference pass (reference 1, on one core) beside
// the fast one (reference 0): the speed-up a user sees.
void BM_RouteCommand(benchmark::State& state)
{
    const TCommandFiles& files = MinuteOfMono();
    if (!files.m_bReady)
    {
        state.SkipWithError("cannot write the benchmark's WAV file");
        return;
    }
    const bool bReference = state.range(0) != 0;
    const int iCores = static_cast<int>(state.range(1));
    TChildUse most;
    if (!RunEach(
            state,
            [&]
            {
                return RunProgram(bReference ? KV_RENDER_REFERENCE_COMMAND : KV_RENDER_COMMAND,
                                  {"route", files.m_Source, files.m_Result}, iCores);
            },
            "kirvane-render route failed", most))
        return;
    ReportUse(state, iCores, most);
}
BENCHMARK(BM_RouteCommand)
    ->ArgNames({"reference", "cores"})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({0, ResolveThreadCount(0)})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// Runs the program at pszProgram on the source and the result, on the first iCores processors,
// its output going nowhere: the floor, given the two files alone, or a kirvane-render, given the
// route command. The seconds from the fork to its exit, or -1 when it failed.
double TimeRoute(const char* pszProgram, const TCommandFiles& files, int iCores)
{
    std::vector<std::string> arguments = {files.m_Source, files.m_Result};
    if (std::string_view(pszProgram) != KV_ROUTE_FLOOR_COMMAND)
        arguments.insert(arguments.begin(), "route");
    const auto start = std::chrono::steady_clock::now();
    const TChildUse use = RunProgram(pszProgram, arguments, iCores, true);
    const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
    return use.iPeakKiB < 0 ? -1 : taken.count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The value below which the fraction dAt of the values lie (the nearest one).
double Quantile(std::vector<double> values, double dAt)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0
                          : values[static_cast<std::size_t>(
                                dAt * static_cast<double>(values.size() - 1) + 0.5)];
}

// The whole route of 60 s of mono (a new result over the last) beside its floor
// (bench/RouteFloor.cpp), and beside the kirvane-render that KV_BENCH_OTHER_RENDER names when it
// is set (an older build, say), each on the first `cores` processors. Every iteration runs each
// program once, in an order that turns from one iteration to the next, so that all of them see
// the same state of the machine. The counters give each one's median in milliseconds, the ratio
// of the medians to the floor's, and the lower and upper quartiles of the ratio within the
// iterations, which say how far the machine's load moved it. The time reported is the command's.
void BM_RouteAgainstFloor(benchmark::State& state)
{
    const TCommandFiles& files = MinuteOfMono();
    if (!files.m_bReady)
    {
        state.SkipWithError("cannot write the benchmark's WAV file");
        return;
    }
    const int iCores = static_cast<int>(state.range(0));
    std::vector<const char*> programs = {KV_ROUTE_FLOOR_COMMAND, KV_RENDER_COMMAND};
    if (const char* pszOther = std::getenv("KV_BENCH_OTHER_RENDER"))
        programs.push_back(pszOther);
    const std::size_t iPrograms = programs.size();
    std::vector<std::vector<double>> times(iPrograms);
    std::vector<std::vector<double>> ratios(iPrograms);
    std::size_t iRound = 0;
    for (auto _ : state)
    {
        std::vector<double> round(iPrograms);
        for (std::size_t k = 0; k < iPrograms; ++k)
        {
            const std::size_t p = (iRound + k) % iPrograms;
            round[p] = TimeRoute(programs[p], files, iCores);
            if (round[p] < 0)
            {
                state.SkipWithError((std::string(programs[p]) + " failed").c_str());
                return;
            }
        }
        ++iRound;
        state.SetIterationTime(round[1]);
        for (std::size_t p = 0; p < iPrograms; ++p)
        {
            times[p].push_back(round[p]);
            ratios[p].push_back(round[p] / round[0]);
        }
    }
    const char* const apszNames[] = {"floor", "route", "other"};
    const double dFloor = Median(times[0]);
    state.counters["cores"] = iCores;
    for (std::size_t p = 0; p < iPrograms; ++p)
    {
        const std::string name = apszNames[p];
        state.counters[name + "_ms"] = Median(times[p]) * 1e3;
        if (p == 0)
            continue;
        state.counters[name + "/floor"] = Median(times[p]) / dFloor;
        state.counters[name + "/floor_q1"] = Quantile(ratios[p], 0.25);
        state.counters[name + "/floor_q3"] = Quantile(ratios[p], 0.75);
    }
}
BENCHMARK(BM_RouteAgainstFloor)
    ->ArgNames({"cores"})
    ->Apply(
        [](benchmark::internal::Benchmark* pBench)
        {
            // Every core this run may use, and four of them when there are more.
            pBench->Arg(ResolveThreadCount(0));
            if (ResolveThreadCount(0) > 4)
                pBench->Arg(4);
        })
    ->Iterations(41)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// An hour of stereo at 44.1 kHz on every core: the route (0), the mix of that one file in one slot
// (1) and the spectrum picture (2), each once, with its peak memory against what the mixer's
// sum holds (two channels of doubles, 16 bytes a frame).
void BM_HourCommand(benchmark::State& state)
{
    static const TCommandFiles files(3600, 2);
    if (!files.m_bReady)
    {
        state.SkipWithError("cannot write the benchmark's WAV file");
        return;
    }
    const std::vector<std::string> commands[] = {{"route", files.m_Source, files.m_Result},
                                                 {"mix", files.m_Result, files.m_Source},
                                                 {"spectrum", files.m_Source, files.m_Picture}};
    const std::vector<std::string>& arguments = commands[state.range(0)];
    TChildUse most;
    if (!RunEach(
            state, [&] { return RunProgram(KV_RENDER_COMMAND, arguments); },
            "kirvane-render " + arguments[0] + " failed", most))
        return;
    const double dPeak = static_cast<double>(most.iPeakKiB) * 1024;
    state.counters["peak_MiB"] = dPeak / (1 << 20);
    state.counters["per_sum_held"] = dPeak / (3600.0 * Rate * 16);
    state.counters["faults"] = static_cast<double>(most.iFaults);
}
BENCHMARK(BM_HourCommand)
    ->ArgNames({"route_mix_spectrum"})
    ->DenseRange(0, 2)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// The spectrum picture of ten minutes of stereo on one core (cores 1) and on every core, by this
// build (build 0) and by the kirvane-render that KV_BENCH_OTHER_RENDER names (build 1, skipped
// when it is not set): the processor time all its threads spend (cpu_ms, per run) beside the
// time a user waits. The picture goes to a file, as a user's would.
void BM_SpectrumCommand(benchmark::State& state)
{
    static const TCommandFiles files(600, 2);
    if (!files.m_bReady)
    {
        state.SkipWithError("cannot write the benchmark's WAV file");
        return;
    }
    const char* const apszBuilds[] = {KV_RENDER_COMMAND, std::getenv("KV_BENCH_OTHER_RENDER")};
    const char* pszCommand = apszBuilds[state.range(1)];
    if (pszCommand == nullptr)
    {
        state.SkipWithError("KV_BENCH_OTHER_RENDER names no kirvane-render to compare with");
        return;
    }
    const int iCores = state.range(0) == 0 ? ResolveThreadCount(0) : 1;
    double dCpuSeconds = 0.0;
    for (auto _ : state)
    {
        const TChildUse use =
            RunProgram(pszCommand, {"spectrum", files.m_Source, files.m_Picture}, iCores);
        if (use.iPeakKiB < 0)
        {
            state.SkipWithError("kirvane-render spectrum failed");
            return;
        }
        dCpuSeconds += use.dCpuSeconds;
    }
    state.counters["cores"] = iCores;
    state.counters["cpu_ms"] =
        benchmark::Counter(1e3 * dCpuSeconds, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SpectrumCommand)
    ->ArgNames({"one_core", "build"})
    ->ArgsProduct({{1, 0}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// What a short command costs from start to exit: --help (0), the spectrum picture of a second of
// mono (1), which renders nothing, and the mix (2) and the route (3) of that second, which run
// the SIMD kernels. Each by this build (build 0); by the same command linked with the SIMD
// library's shared object, which the dynamic loader then maps and sets up at every start, before
// main (build 1); and by the kirvane-render that the environment variable KV_BENCH_OTHER_RENDER
// names, an older build say (build 2, skipped when it is not set). The results go to /dev/null,
// so that no run waits for the disk. Run with --benchmark_enable_random_interleaving=true and
// repetitions to take the builds in turn.
void BM_ShortCommand(benchmark::State& state)
{
    static const TCommandFiles files(1, 1);
    if (!files.m_bReady)
    {
        state.SkipWithError("cannot write the benchmark's WAV file");
        return;
    }
    const char* const apszBuilds[] = {KV_RENDER_COMMAND, KV_RENDER_HWY_LINKED_COMMAND,
                                      std::getenv("KV_BENCH_OTHER_RENDER")};
    const char* pszCommand = apszBuilds[state.range(1)];
    if (pszCommand == nullptr)
    {
        state.SkipWithError("KV_BENCH_OTHER_RENDER names no kirvane-render to compare with");
        return;
    }
    const std::vector<std::string> commands[] = {{"--help"},
                                                 {"spectrum", files.m_Source, "/dev/null"},
                                                 {"mix", "/dev/null", files.m_Source},
                                                 {"route", files.m_Source, "/dev/null"}};
    const std::vector<std::string>& arguments = commands[state.range(0)];
    TChildUse most;
    if (!RunEach(
            state, [&] { return RunProgram(pszCommand, arguments, 0, true); },
            std::string(pszCommand) + " " + arguments[0] + " failed", most))
        return;
    state.counters["peak_MiB"] = static_cast<double>(most.iPeakKiB) / 1024;
}
BENCHMARK(BM_ShortCommand)
    ->ArgNames({"help_spectrum_mix_route", "build"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
} // namespace

BENCHMARK_MAIN();
