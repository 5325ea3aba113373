// kirvane-render spectrum: the spectrum window's time-frequency picture of a WAV file, as a PNG.
#include "cli/CliSupport.h"
#include "cli/Commands.h"

#include "signal/PngFile.h"
#include "signal/Sonogram.h"
#include "sound/WaveReader.h"

#include <cerrno>
#include <memory>
#include <vector>

#include <sys/stat.h>

namespace
{
struct TSpectrumOptions
{
    std::string inputPath;
    std::string outPath;
};

// The values the analysis takes: one channel, or two as interleaved frames.
struct TAnalysedValues
{
    std::unique_ptr<std::int16_t[]> pValues;
    std::int32_t iValues = 0;
    bool bStereo = false;
};

// A 16-bit WAV file of one or two channels holds the values as the analysis takes them and is
// read in one pass; any other file is loaded channel by channel and its two channels interleaved.
TAnalysedValues LoadValuesOrFail(const TSourceFile& source, TCliPrompts& prompts)
{
    TAnalysedValues values;
    int iChannels = 0;
    std::int32_t iRate = 0;
    values.pValues = ReadWaveFrames(source.Path(), values.iValues, iChannels, iRate);
    if (values.pValues)
    {
        values.bStereo = iChannels == 2;
        return values;
    }

    const std::string& fileName = source.Name();
    TWaveSound sound;
    LoadSourceOrFail(sound, source, prompts);
    values.bStereo = sound.IsStereo();
    values.pValues =
        MemoryStep("analyse " + fileName, [&] { return TakeInterleaved(sound, values.iValues); });
    if (!values.pValues)
        FailCommand(fileName + ": too many frames of two channels to analyse");
    return values;
}

// Whether the two names reach one file, through links or other spellings of the path.
bool IsSameFile(const std::string& first, const std::string& second)
{
    struct stat a, b;
    return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void RunSpectrum(const TSpectrumOptions& options)
{
    const std::string outPath = OutputPath(options.outPath);
    const std::string outName = OutputName(options.outPath);
    TCliPrompts prompts;
    TAnalysedValues values;
    std::string inputName;
    {
        // A stream's copy goes once the values are read.
        const TSourceFile input(options.inputPath);
        // The picture would replace the sound it was made from.
        if (IsSameFile(input.Path(), outPath))
            FailUsage("OUT " + options.outPath +
                      " is the INPUT file; the picture would replace it");
        values = LoadValuesOrFail(input, prompts);
        inputName = input.Name();
    }
    // The analysis's messages are about the input too.
    prompts.About(inputName);
    const TSpectrumResult picture = MemoryStep(
        "analyse " + inputName,
        [&]
        {
            return BuildSpectrumPicture(values.pValues.get(), values.iValues, values.bStereo, {}, 0,
                                        MakeProgressBar("spectrum"));
        });
    if (picture.eKind != TSpectrumResult::srPicture)
    {
        prompts.ShowError(picture.message, picture.caption);
        throw CLI::RuntimeError(ExitFailure);
    }
    if (picture.iWidth == 0)
        FailCommand(inputName + ": the " + std::to_string(values.iValues / 2) +
                    " frames of two channels leave no time step to draw");

    // A write the system refused leaves errno at its reason; cleared first, so that a failure
    // of another kind shows no reason left over from before.
    errno = 0;
    const TPngStatus eStatus =
        WritePng(outPath, picture.iWidth, TSpectrumResult::Height, picture.pixels.data());
    const int iError = errno;
    switch (eStatus)
    {
    case psWritten:
        return;
    case psCanNotCreate:
        FailCommand("Can not create " + outName + SystemReason(iError));
    case psCanNotWrite:
        FailCommand("Can not write " + outName + SystemReason(iError));
    }
}
} // namespace

void AddSpectrumCommand(CLI::App& app)
{
    const auto options = std::make_shared<TSpectrumOptions>();
    CLI::App* command = app.add_subcommand(
        "spectrum", "The spectrum window's picture of a WAV file as a PNG: one column per 256 "
                    "samples, 256 frequency rows, 60 dB of level; left red, right blue");
    command
        ->add_option("INPUT", options->inputPath,
                     "WAV file to analyse; - reads it from standard input")
        ->required();
    command
        ->add_option("OUT", options->outPath, "PNG file to write; - writes it to standard output")
        ->required();

    command->callback([options] { RunSpectrum(*options); });
}
