// kirvane-render spectrum: the spectrum window's time-frequency picture of a WAV file, as a PNG.
#include "cli/CliSupport.h"
#include "cli/Commands.h"

#include "signal/PngFile.h"
#include "signal/Sonogram.h"
#include "sound/WaveReader.h"

#include <limits>
#include <memory>
#include <vector>

namespace
{
struct TSpectrumOptions
{
    std::string inputPath;
    std::string outPath;
};

void RunSpectrum(const TSpectrumOptions& options)
{
    TCliPrompts prompts;
    TWaveSound sound;
    LoadSourceOrFail(sound, options.inputPath, prompts);

    // Two channels are analysed as interleaved frames, one channel as it is.
    const bool bStereo = sound.IsStereo();
    if (bStereo && sound.m_iCount > std::numeric_limits<std::int32_t>::max() / 2)
        FailCommand(options.inputPath + ": too many frames of two channels to analyse");
    const TSpectrumResult picture = MemoryStep(
        "analyse " + options.inputPath,
        [&]
        {
            std::vector<std::int16_t> frames;
            const std::int16_t* pSamples = sound.m_pFirst.get();
            std::int32_t iCount = sound.m_iCount;
            if (bStereo)
            {
                frames.resize(2 * static_cast<std::size_t>(sound.m_iCount));
                for (std::size_t i = 0; i < static_cast<std::size_t>(sound.m_iCount); ++i)
                {
                    frames[2 * i] = sound.m_pFirst[i];
                    frames[2 * i + 1] = sound.m_pSecond[i];
                }
                pSamples = frames.data();
                iCount = 2 * sound.m_iCount;
            }
            return BuildSpectrumPicture(pSamples, iCount, bStereo);
        });
    if (picture.eKind != TSpectrumResult::srPicture)
    {
        prompts.ShowError(picture.message, picture.caption);
        throw CLI::RuntimeError(ExitFailure);
    }
    if (picture.iWidth == 0)
        FailCommand("the " + std::to_string(sound.m_iCount) +
                    " frames of two channels leave no time step to draw");

    switch (
        WritePng(options.outPath, picture.iWidth, TSpectrumResult::Height, picture.pixels.data()))
    {
    case psWritten:
        return;
    case psCanNotCreate:
        FailCommand("Can not create " + options.outPath);
    case psCanNotWrite:
        FailCommand("Can not write " + options.outPath);
    }
}
} // namespace

void AddSpectrumCommand(CLI::App& app)
{
    const auto options = std::make_shared<TSpectrumOptions>();
    CLI::App* command = app.add_subcommand(
        "spectrum", "The spectrum window's picture of a WAV file as a PNG: one column per 256 "
                    "samples, 256 frequency rows, 60 dB of level; left red, right blue");
    command->add_option("INPUT", options->inputPath, "WAV file to analyse")->required();
    command->add_option("OUT", options->outPath, "PNG file to write")->required();

    command->callback([options] { RunSpectrum(*options); });
}
