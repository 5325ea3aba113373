// The whole `kirvane-render route` process on a 60 s mono source at 44.1 kHz, from start to
// exit, on every core and on one: the time a user waits at the command line, and the process's
// peak resident memory against what the pass must hold (the source at 2 bytes a frame, the two
// result Blocks at 16 and the stereo 16-bit buffer at 4).

#include "sound/StderrPrompts.h"
#include "sound/WaveWriter.h"
#include "synthesis/Parallel.h"

#include <benchmark/benchmark.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
constexpr std::int32_t Rate = 44100;
constexpr std::int32_t Frames = 60 * Rate;

// The source and the result's place, in a folder of the run's own, removed at the end.
class TCommandFiles
{
public:
    TCommandFiles()
    {
        m_Folder = std::filesystem::temp_directory_path() /
                   ("kirvane-bench-command-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_Folder);
        m_Source = (m_Folder / "source.wav").string();
        m_Result = (m_Folder / "result.wav").string();
        std::vector<std::int16_t> values(static_cast<std::size_t>(Frames));
        std::uint32_t x = 12345;
        for (auto& v : values)
        {
            x = x * 1664525u + 1013904223u;
            v = static_cast<std::int16_t>(static_cast<std::int32_t>(x >> 18) - 8192);
        }
        TStderrPrompts prompts;
        m_bReady = WriteWave(m_Source, values.data(), Frames, 1, Rate, prompts);
    }
    ~TCommandFiles()
    {
        std::error_code error;
        std::filesystem::remove_all(m_Folder, error);
    }

    std::filesystem::path m_Folder;
    std::string m_Source;
    std::string m_Result;
    bool m_bReady = false;
};

// Runs the command on the first iCores processors this process may use; returns its peak
// resident set in KiB, or -1 when it could not be run or did not exit with 0.
long RunRoute(const TCommandFiles& files, int iCores)
{
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0)
    {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (::sched_getaffinity(0, sizeof(allowed), &allowed) == 0)
        {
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
        const char* args[] = {KV_RENDER_COMMAND, "route", files.m_Source.c_str(),
                              files.m_Result.c_str(), nullptr};
        ::execv(args[0], const_cast<char* const*>(args));
        ::_exit(127);
    }
    int iStatus = 0;
    rusage usage{};
    if (::wait4(child, &iStatus, 0, &usage) != child || !WIFEXITED(iStatus) ||
        WEXITSTATUS(iStatus) != 0)
        return -1;
    return usage.ru_maxrss;
}

void BM_RouteCommand(benchmark::State& state)
{
    static const TCommandFiles files;
    if (!files.m_bReady)
    {
        state.SkipWithError("cannot write the benchmark's WAV file");
        return;
    }
    const int iCores = static_cast<int>(state.range(0));
    long iPeakKiB = 0;
    for (auto _ : state)
    {
        const long iKiB = RunRoute(files, iCores);
        if (iKiB < 0)
        {
            state.SkipWithError("kirvane-render route failed");
            return;
        }
        iPeakKiB = std::max(iPeakKiB, iKiB);
    }
    const double dHeld = static_cast<double>(Frames) * (2 + 16 + 4);
    state.counters["cores"] = iCores;
    state.counters["peak_MiB"] = static_cast<double>(iPeakKiB) / 1024;
    state.counters["peak_per_held"] = static_cast<double>(iPeakKiB) * 1024 / dHeld;
}
BENCHMARK(BM_RouteCommand)
    ->ArgNames({"cores"})
    ->Arg(1)
    ->Apply([](benchmark::internal::Benchmark* b) { b->Arg(ResolveThreadCount(0)); })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
} // namespace

BENCHMARK_MAIN();
