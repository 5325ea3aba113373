// Loading speed of the WAV reader: a 10-minute stereo 16-bit file through the two-channel load,
// reported as megabytes of sound data per second (the data chunk's bytes per load; the load
// reads the file once per channel).

#include "sound/StderrPrompts.h"
#include "sound/WaveReader.h"
#include "sound/WaveWriter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

constexpr std::int32_t kRate = 44100;
constexpr std::int32_t kFrames = kRate * 60 * 10;

// The file is written once per run, into the temporary folder, and removed at the end.
class TTenMinuteFile
{
public:
    TTenMinuteFile()
    {
        m_Path = (std::filesystem::temp_directory_path() /
                  ("kirvane-bench-" + std::to_string(::getpid()) + ".wav"))
                     .string();
        std::vector<std::int16_t> values(2 * static_cast<std::size_t>(kFrames));
        std::uint32_t x = 12345;
        for (auto& v : values)
        {
            x = x * 1664525u + 1013904223u;
            v = static_cast<std::int16_t>(x >> 16);
        }
        TStderrPrompts prompts;
        m_bReady = WriteWave(m_Path, values.data(), static_cast<std::int32_t>(values.size()), 2,
                             kRate, prompts);
    }
    ~TTenMinuteFile() { std::remove(m_Path.c_str()); }

    std::string m_Path;
    bool m_bReady = false;
};

void BM_LoadTwoChannelsTenMinutes(benchmark::State& state)
{
    static const TTenMinuteFile file;
    if (!file.m_bReady)
    {
        state.SkipWithError("cannot write the benchmark's WAV file");
        return;
    }
    TStderrPrompts prompts;
    TWaveSound sound;
    for (auto _ : state)
    {
        if (!LoadTwoChannels(sound, file.m_Path, prompts) || sound.m_iCount != kFrames)
        {
            state.SkipWithError("the load failed");
            break;
        }
        benchmark::DoNotOptimize(sound.m_pSecond.get());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t{kFrames} * 4);
}

BENCHMARK(BM_LoadTwoChannelsTenMinutes)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

BENCHMARK_MAIN();
