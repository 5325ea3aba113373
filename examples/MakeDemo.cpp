// Writes the demo source sound: 4 seconds of mono at 44,100 samples per second. A steady tone
// with a clear pitch and a few harmonics makes the Doppler shift easy to hear, and short noise
// bursts twice a second make the delay between the ears easy to place. The noise comes from a
// fixed-seed generator, so every run writes the same file.
//
//     kirvane-make-demo [output.wav]      (default: demo.wav)

#include "sound/StderrPrompts.h"
#include "sound/WaveWriter.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace
{

// A small linear congruential generator: uniform values in [-1, 1).
class TNoise
{
public:
    double Next()
    {
        m_iState = m_iState * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(m_iState >> 11) / 4503599627370496.0 - 1.0;
    }

private:
    std::uint64_t m_iState = 20240611;
};

} // namespace

int main(int argc, char** argv)
{
    static const char* const Usage = "Usage: kirvane-make-demo [OUT.wav]\n"
                                     "Writes Kirvane's demo source sound, 4 seconds of mono at "
                                     "44,100 Hz, to OUT.wav (default demo.wav).\n";
    const std::string fileName = argc > 1 ? argv[1] : "demo.wav";
    if (fileName == "-h" || fileName == "--help")
    {
        std::fputs(Usage, stdout);
        return 0;
    }
    // Any other option, or more than one name, is a mistake rather than a file to write.
    if (argc > 2 || (fileName.size() > 1 && fileName[0] == '-'))
    {
        std::fputs(Usage, stderr);
        return 2;
    }
    constexpr int Rate = 44100;
    constexpr int Count = 4 * Rate;
    constexpr double Pitch = 220.0;
    // Harmonic amplitudes of the tone, fundamental first.
    constexpr double Harmonics[] = {1.0, 0.5, 0.33, 0.25, 0.2, 0.12};
    constexpr double BurstPeriod = 0.5; // seconds between noise bursts
    constexpr double BurstLength = 0.06;

    TNoise noise;
    std::vector<std::int16_t> samples(Count);
    for (int i = 0; i < Count; ++i)
    {
        const double t = static_cast<double>(i) / Rate;
        double dTone = 0.0;
        for (std::size_t k = 0; k < std::size(Harmonics); ++k)
            dTone += Harmonics[k] *
                     std::sin(2 * std::numbers::pi * Pitch * static_cast<double>(k + 1) * t);
        // Soft start and end, so the file does not click.
        const double dFade = std::fmin(1.0, std::fmin(t, 4.0 - t) / 0.05);
        const double dSinceBurst = std::fmod(t, BurstPeriod);
        const double dBurst =
            dSinceBurst < BurstLength ? noise.Next() * std::exp(-dSinceBurst / 0.015) : 0.0;
        const double dValue = (0.22 * dTone + 0.35 * dBurst) * dFade;
        samples[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(dValue * 32767.0);
    }

    TStderrPrompts prompts;
    if (!WriteWave(fileName, samples.data(), Count, 1, Rate, prompts))
        return 1;
    std::printf("%s: %d samples at %d Hz\n", fileName.c_str(), Count, Rate);
    return 0;
}
