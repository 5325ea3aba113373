// kirvane-render manual: the Manual page's rendering, the right channel held back by a curve.
#include "cli/CliSupport.h"
#include "cli/Commands.h"

#include "signal/Block.h"
#include "sound/WaveReader.h"
#include "synthesis/InPieces.h"
#include "synthesis/RenderManual.h"

#include <memory>

namespace
{
struct TManualOptions
{
    std::string sourcePath;
    TOutputTarget target;
    std::string delays;
};

void RunManual(TManualOptions& options)
{
    SettleOutput(options.target);

    Block delays(ManualPointCount);
    if (!options.delays.empty())
    {
        std::vector<double> values;
        ParseNumberList(options.delays, ManualPointCount, values);
        for (int k = 0; k < ManualPointCount; ++k)
            delays[k] = values[static_cast<std::size_t>(k)];
    }

    // As on the Manual page: both channels of a two-channel file, never asked.
    TCliPrompts prompts;
    TWaveSound source;
    {
        const TSourceFile file(options.sourcePath);
        options.target.sourceName = file.Name();
        LoadSourceOrFail(source, file, prompts);
    }

    // The values before truncation are rendered again, piece by piece, as the file takes them.
    double dScale = 1.0;
    const TSampleBuffer result = MemoryStep(
        "render the result",
        [&] { return RenderManualInPieces(source, delays, dScale, MakeProgressBar("manual")); });
    TResultValues values;
    if (WritesValues(options.target) && result)
        values.fnValues = ManualValuePieces(source, delays, dScale);
    // A silent result is written, as the window's Save writes it.
    DeliverResult(result, options.target, prompts, slWrite, values);
}
} // namespace

void AddManualCommand(CLI::App& app)
{
    const auto options = std::make_shared<TManualOptions>();
    CLI::App* command = app.add_subcommand(
        "manual", "The right channel delayed behind the left by a curve of 32 points (two "
                  "channels)");
    command
        ->add_option("SOURCE", options->sourcePath,
                     "Sound file of the source; - reads it from standard input")
        ->required();
    AddOutputOptions(*command, options->target);
    command
        ->add_option("--delays", options->delays,
                     "Delay of the right receiver behind the left, cm, at 32 equally spaced "
                     "moments from the start to the end (default all 0)")
        ->check(NumberListValidator(ManualPointCount))
        ->type_name("D0,D1,...,D31");

    command->callback([options] { RunManual(*options); });
}
