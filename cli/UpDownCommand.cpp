// kirvane-render updown: the sound mixed with a slightly later copy whose level follows a curve.
#include "cli/CliSupport.h"
#include "cli/Commands.h"

#include "signal/Block.h"
#include "sound/WaveReader.h"
#include "synthesis/InPieces.h"
#include "synthesis/UpDown.h"

#include <memory>

namespace
{
struct TUpDownOptions
{
    std::string sourcePath;
    TOutputTarget target;
    std::string levels;
    double dDiffCm = 1.5;
};

void RunUpDown(TUpDownOptions& options)
{
    SettleOutput(options.target);

    Block curve(UpDownPointCount);
    curve.Fill(UpDownInitialLevel);
    if (!options.levels.empty())
    {
        std::vector<double> values;
        ParseNumberList(options.levels, UpDownPointCount, values);
        for (int k = 0; k < UpDownPointCount; ++k)
            curve[k] = values[static_cast<std::size_t>(k)];
    }

    TCliPrompts prompts;
    TWaveSound source;
    {
        const TSourceFile file(options.sourcePath);
        options.target.sourceName = file.Name();
        LoadSourceOrFail(source, file, prompts);
    }

    // The peak scales the result, so the pass runs twice: once for the peak, once to pack; the
    // values before truncation are rendered again as the file takes them.
    double dPeak = 0;
    const TSampleBuffer result = MemoryStep(
        "render the result",
        [&]
        {
            dPeak = UpDownPeakInPieces(source, curve, options.dDiffCm, MakeProgressBar("updown"));
            return PackUpDownInPieces(source, curve, options.dDiffCm, dPeak);
        });
    TResultValues values;
    if (WritesValues(options.target) && result)
        values.fnValues = UpDownValuePieces(source, curve, options.dDiffCm, dPeak);
    // The window gives no result for silence, and neither does the command.
    DeliverResult(result, options.target, prompts, slRefuse, values);
}
} // namespace

void AddUpDownCommand(CLI::App& app)
{
    const auto options = std::make_shared<TUpDownOptions>();
    CLI::App* command = app.add_subcommand(
        "updown", "The sound mixed with a later copy of itself whose level follows a curve (the "
                  "source's channels)");
    command
        ->add_option("SOURCE", options->sourcePath,
                     "Sound file of the source; - reads it from standard input")
        ->required();
    AddOutputOptions(*command, options->target);
    command
        ->add_option("--levels", options->levels,
                     "Level of the late copy, 0 to 1, at 16 equally spaced moments (default "
                     "all 0.5)")
        ->check(NumberListRangeValidator(UpDownPointCount, 0, 1))
        ->type_name("L0,L1,...,L15");
    command->add_option("--diff", options->dDiffCm, "Extra path of the late copy, cm")
        ->check(NumberValidator())
        ->type_name("CM")
        ->capture_default_str();

    command->callback([options] { RunUpDown(*options); });
}
