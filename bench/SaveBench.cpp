// Saving a 16-bit stereo WAV result over the last one, as the commands and the windows' Save do:
// 60 s (10.6 MB) and 10 minutes (106 MB), with every speed-up of the file writer and with each
// turned off in turn, side by side in one run. "in_child" 1 times a save in a process of its
// own from its start to its end, as the user of a command waits for it; 0 times the save call
// alone in this process, as the user of a window waits for it, with a pause after each save
// (not timed) for whatever it left running beside it to end.

#include "base/AtomicFile.h"
#include "sound/StderrPrompts.h"
#include "sound/WaveWriter.h"

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr std::int32_t Rate = 44100;

// The speed-up the "off" argument turns off: none (0), giving the replaced file back on a
// thread of its own (1), asking the disk to start writing out as the data comes in (2).
constexpr int OffCount = 3;

void TurnOff(int iOff)
{
    TAtomicFile::SetSpeedUps(iOff != 1, iOff != 2);
}

// iSeconds of stereo noise, and a folder of the run's own where the result is saved over and
// over, removed at the end.
class TSaveFiles
{
public:
    explicit TSaveFiles(std::int32_t iSeconds)
        : m_Values(2 * static_cast<std::size_t>(iSeconds) * Rate)
    {
        m_Folder =
            std::filesystem::temp_directory_path() /
            ("kirvane-bench-save-" + std::to_string(::getpid()) + "-" + std::to_string(iSeconds));
        std::filesystem::create_directories(m_Folder);
        m_Result = (m_Folder / "result.wav").string();
        std::uint32_t x = 12345;
        for (auto& v : m_Values)
        {
            x = x * 1664525u + 1013904223u;
            v = static_cast<std::int16_t>(x >> 16);
        }
        m_bReady = Save();
    }
    ~TSaveFiles()
    {
        std::error_code error;
        std::filesystem::remove_all(m_Folder, error);
    }

    bool Save() const
    {
        TStderrPrompts prompts;
        return WriteWave(m_Result, m_Values.data(), static_cast<std::int32_t>(m_Values.size()), 2,
                         Rate, prompts);
    }

    std::vector<std::int16_t> m_Values;
    std::filesystem::path m_Folder;
    std::string m_Result;
    bool m_bReady = false;
};

// Saves in a child process that turns iOff off; false when the save failed.
bool SaveInChild(const TSaveFiles& files, int iOff)
{
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0)
    {
        TurnOff(iOff);
        ::_exit(files.Save() ? 0 : 1);
    }
    int iStatus = 0;
    return ::waitpid(child, &iStatus, 0) == child && WIFEXITED(iStatus) &&
           WEXITSTATUS(iStatus) == 0;
}

void BM_Save(benchmark::State& state)
{
    const auto iSeconds = static_cast<std::int32_t>(state.range(0));
    const auto iOff = static_cast<int>(state.range(1));
    const bool bInChild = state.range(2) != 0;
    static const TSaveFiles minute(60);
    static const TSaveFiles tenMinutes(600);
    const TSaveFiles& files = iSeconds == 60 ? minute : tenMinutes;
    if (!files.m_bReady)
    {
        state.SkipWithError("cannot write the benchmark's WAV file");
        return;
    }
    TurnOff(bInChild ? 0 : iOff);
    // Long enough for a replaced file to be given back, and for the disk to settle.
    const auto pause = std::chrono::milliseconds(iSeconds == 60 ? 30 : 200);
    for (auto _ : state)
    {
        const bool bSaved = bInChild ? SaveInChild(files, iOff) : files.Save();
        if (!bSaved)
        {
            state.SkipWithError("the save failed");
            break;
        }
        state.PauseTiming();
        std::this_thread::sleep_for(pause);
        state.ResumeTiming();
    }
    TurnOff(0);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(2 * files.m_Values.size()));
}
BENCHMARK(BM_Save)
    ->ArgNames({"seconds", "off", "in_child"})
    ->ArgsProduct({{60, 600}, benchmark::CreateDenseRange(0, OffCount - 1, 1), {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
} // namespace

BENCHMARK_MAIN();
