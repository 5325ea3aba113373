// The spectrum of one 512-sample analysis frame: the block's own transform beside FFTW's
// real-to-complex transform of the same frame, both followed by the same smoothing, power and
// decibel steps, so that the two times differ only by the transform. FFTW is linked into this
// benchmark alone, as the reference to measure against.

#include "signal/Block.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr int N = 512;

// Two tones and some noise at the 16-bit scale, the same frame for both transforms.
std::vector<double> Frame()
{
    std::mt19937 generator(2024u);
    std::normal_distribution<double> noise(0.0, 300.0);
    std::vector<double> samples(N);
    for (int n = 0; n < N; ++n)
        samples[static_cast<std::size_t>(n)] =
            12000.0 * std::sin(0.21 * n) + 5000.0 * std::sin(1.7 * n + 0.3) + noise(generator);
    return samples;
}

void ResetFrame(Block& frame, const std::vector<double>& samples)
{
    std::copy(samples.begin(), samples.end(), frame.Data());
    frame.m_dStep = 1.0;
    frame.m_eDomain = dmTime;
}

// FFTW's half-complex output packed into the block's layout: 2/sqrt(N) times the real parts of
// bins 0 .. N/2-1, the Nyquist value at N/2, the imaginary parts of bins 1 .. N/2-1 after it.
class TFftwSpectrum
{
public:
    TFftwSpectrum()
        : m_pIn(fftw_alloc_real(N)), m_pOut(fftw_alloc_complex(N / 2 + 1)),
          m_plan(fftw_plan_dft_r2c_1d(N, m_pIn, m_pOut, FFTW_MEASURE))
    {
    }
    ~TFftwSpectrum()
    {
        fftw_destroy_plan(m_plan);
        fftw_free(m_pOut);
        fftw_free(m_pIn);
    }
    TFftwSpectrum(const TFftwSpectrum&) = delete;
    TFftwSpectrum& operator=(const TFftwSpectrum&) = delete;

    void Run(Block& frame, const std::vector<double>& samples)
    {
        Transform(frame, samples);
        frame.SmoothSpectrum().PowerSpectrum().ToDecibels();
    }

    void Transform(Block& frame, const std::vector<double>& samples)
    {
        std::copy(samples.begin(), samples.end(), m_pIn);
        fftw_execute(m_plan);
        const int h = N / 2;
        const double dScale = 2 / std::sqrt(N);
        double* x = frame.Data();
        for (int k = 0; k < h; ++k)
        {
            x[k] = dScale * m_pOut[k][0];
            x[h + k] = dScale * m_pOut[k][1];
        }
        x[h] = dScale * m_pOut[h][0];
        frame.m_dStep = 1.0 / N;
        frame.m_eDomain = dmComp;
    }

private:
    double* m_pIn;
    fftw_complex* m_pOut;
    fftw_plan m_plan;
};

void BM_BlockSpectrum(benchmark::State& state)
{
    const std::vector<double> samples = Frame();
    Block frame(N);
    for (auto _ : state)
    {
        ResetFrame(frame, samples);
        frame.Spectrum(true, true);
        benchmark::DoNotOptimize(frame.Data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BlockSpectrum);

void BM_FftwSpectrum(benchmark::State& state)
{
    const std::vector<double> samples = Frame();
    TFftwSpectrum fftw;
    Block frame(N);
    for (auto _ : state)
    {
        fftw.Run(frame, samples);
        benchmark::DoNotOptimize(frame.Data());
        benchmark::ClobberMemory();
    }
    // Both paths compute the same picture column: the largest level difference in dB.
    Block own(N);
    ResetFrame(own, samples);
    own.Spectrum(true, true);
    double dDifference = 0.0;
    for (int k = 0; k < N / 2; ++k)
        dDifference = std::max(dDifference, std::fabs(own[k] - frame[k]));
    state.counters["max_dB_difference"] = dDifference;
}
BENCHMARK(BM_FftwSpectrum);

// The transforms alone, without the smoothing, power and decibel steps both share.
void BM_BlockForwardFft(benchmark::State& state)
{
    const std::vector<double> samples = Frame();
    Block frame(N);
    for (auto _ : state)
    {
        ResetFrame(frame, samples);
        frame.ForwardFft();
        benchmark::DoNotOptimize(frame.Data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BlockForwardFft);

void BM_FftwForward(benchmark::State& state)
{
    const std::vector<double> samples = Frame();
    TFftwSpectrum fftw;
    Block frame(N);
    for (auto _ : state)
    {
        fftw.Transform(frame, samples);
        benchmark::DoNotOptimize(frame.Data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FftwForward);
} // namespace

BENCHMARK_MAIN();
