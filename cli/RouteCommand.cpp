// kirvane-render route: the Motion page's rendering of a source moving along a line or a circle.
#include "cli/CliSupport.h"
#include "cli/Commands.h"

#include "signal/Block.h"
#include "sound/WaveReader.h"
#include "synthesis/RenderManual.h"
#include "synthesis/RenderRouted.h"

#include <limits>
#include <memory>

namespace
{
struct TRouteOptions
{
    std::string sourcePath;
    TOutputTarget target;
    std::string line;
    std::string circle;
    std::string channel = "left";
    TRouteSettings route;
    TRoutedSettings settings;
};

void RunRoute(TRouteOptions& options)
{
    RequireOutput(options.target);

    TRouteSettings& route = options.route;
    std::vector<double> points;
    if (!options.circle.empty())
    {
        ParseNumberList(options.circle, 4, points);
        route.ePage = rpCircle;
        route.dCentreX = points[0];
        route.dCentreY = points[1];
        route.dStartX = points[2];
        route.dStartY = points[3];
    }
    else if (!options.line.empty())
    {
        ParseNumberList(options.line, 4, points);
        route.dFromX = points[0];
        route.dFromY = points[1];
        route.dToX = points[2];
        route.dToY = points[3];
    }

    // The one channel the route renders: the one named, which the file must have.
    const int iChannel = options.channel == "right" ? 1 : 0;
    TCliPrompts prompts(iChannel);
    prompts.m_File = options.sourcePath;
    TWaveSound source;
    source.m_iChannel = iChannel;
    source.m_pFirst =
        ReadWave(options.sourcePath, source.m_iCount, source.m_iRate, source.m_iChannel, prompts);
    if (!source.m_pFirst)
    {
        if (prompts.m_bShown)
            throw CLI::RuntimeError(ExitFailure);
        FailCommand(options.sourcePath + " has no " + options.channel + " channel");
    }

    // A 16-bit result needs only the buffer, not the frames as Blocks: the pass then holds no
    // more than the source and the result. The wider formats write the Blocks' values.
    const bool bWide = WritesValues(options.target);
    Block left;
    Block right;
    Block delays(ManualPointCount);
    const TSampleBuffer result = MemoryStep(
        "render the result",
        [&]
        {
#ifdef KV_ROUTE_REFERENCE
            // The benchmarks' build of the command: the scalar reference pass on one
            // thread, with the reading and writing around it unchanged.
            return RenderRoutedReference(source, route, options.settings, left, right, delays);
#endif
            if (bWide)
                return RenderRouted(source, route, options.settings, left, right, delays,
                                    MakeProgressBar("route"));
            return RenderRoutedSamples(source, route, options.settings, delays,
                                       MakeProgressBar("route"));
        });
    // A silent result is written, as the window's Save writes it.
    DeliverResult(result, options.target, prompts, slWrite, {&left, &right});
}
} // namespace

void AddRouteCommand(CLI::App& app)
{
    const auto options = std::make_shared<TRouteOptions>();
    CLI::App* command = app.add_subcommand(
        "route", "A source moving along a line or a circle past two receivers (two channels)");
    command->add_option("SOURCE", options->sourcePath, "Sound file of the source")->required();
    AddOutputOptions(*command, options->target);

    CLI::Option* line =
        command->add_option("--line", options->line,
                            "Straight line from (X0, Y0) to (X1, Y1) in metres over the "
                            "sound's length (default -2,1,2,1)");
    line->check(NumberListValidator(4))->type_name("X0,Y0,X1,Y1");
    CLI::Option* circle = command->add_option(
        "--circle", options->circle,
        "Circle around (CX, CY) through the start point (SX, SY), in metres (default 0.5,1,2,1)");
    circle->check(NumberListValidator(4))->type_name("CX,CY,SX,SY");
    line->excludes(circle);

    TRoutedSettings& settings = options->settings;
    command->add_option("--rpm", options->route.dRpm, "Revolutions per minute on the circle")
        ->check(NumberValidator())
        ->type_name("R")
        ->capture_default_str();
    command->add_option("--base", settings.dBaseCm, "Distance between the receivers, cm")
        ->check(NumberValidator())
        ->type_name("CM")
        ->capture_default_str();
    command
        ->add_option("--min-dist", settings.dMinDistCm, "Smallest distance for fading, cm, above 0")
        ->check(NumberRangeValidator(0, true, std::numeric_limits<double>::max(), "cm"))
        ->type_name("CM")
        ->capture_default_str();
    command->add_flag("--fade", settings.bFading, "Fade the sound with distance");
    command->add_flag("--direction", settings.bDirection, "Give the receivers cardioid patterns");
    command
        ->add_option("--angle", settings.dAngleDeg,
                     "Each receiver's axis, turned forward from straight out, degrees")
        ->check(NumberValidator())
        ->type_name("DEG")
        ->capture_default_str();
    command->add_option("--channel", options->channel, "Channel of the source to render")
        ->check(CLI::IsMember({"left", "right"}))
        ->type_name("CHANNEL")
        ->capture_default_str();

    command->callback([options] { RunRoute(*options); });
}
