// kirvane-render route: the Motion page's rendering of a source moving along a line or a circle.
#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/FramesWriter.h"

#include "base/KvAssert.h"
#include "signal/Block.h"
#include "sound/WaveReader.h"
#include "sound/WaveWriter.h"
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
    // A 16-bit WAV file that is not to be played is written while the pass makes it; it is put
    // in place once all of it is in.
    const TOutputTarget& target = options.target;
    const bool bStream = target.eFormat == sfWav16 && !target.outPath.empty() && !target.bPlay &&
                         source.m_iCount > 0 && source.m_iRate > 0 &&
                         source.m_iCount <= std::numeric_limits<std::int32_t>::max() / 2;
    TWaveStream stream;
    std::unique_ptr<TFramesWriter> pWriter;
    if (bStream)
    {
        prompts.m_File = target.outPath;
        const auto Open = [&]
        { return stream.Open(target.outPath, 2 * source.m_iCount, 2, source.m_iRate, prompts); };
        if (!MemoryStep("write " + target.outPath, Open))
            throw CLI::RuntimeError(ExitFailure);
        try
        {
            if (stream.IsPositional())
                pWriter = std::make_unique<TFramesWriter>(stream);
        }
        catch (...)
        {
            // No thread or memory for the writing: the file is written after the pass.
        }
    }
    TFramesReady ready;
    if (pWriter)
        ready = [&writer = *pWriter](const std::int16_t* pFrames, std::int32_t iFrom,
                                     std::int32_t iTo) { writer.Ready(pFrames, iFrom, iTo); };
    bool bWrittenInPass = false;
    Block left;
    Block right;
    Block delays(ManualPointCount);
    const TSampleBuffer result = MemoryStep(
        "render the result",
        [&]
        {
#ifdef KV_ROUTE_REFERENCE
            // The benchmarks' build of the command: the scalar reference pass on one
            // thread, with the same reading and file writer around it (the file written
            // after the pass, which does not tell of its frames as it goes).
            return RenderRoutedReference(source, route, options.settings, left, right, delays);
#endif
            if (bWide)
                return RenderRouted(source, route, options.settings, left, right, delays,
                                    MakeProgressBar("route"));
            bWrittenInPass = static_cast<bool>(ready);
            return RenderRoutedSamples(source, route, options.settings, delays,
                                       MakeProgressBar("route"), 0, ready);
        });
    if (!bStream)
    {
        // A silent result is written, as the window's Save writes it.
        DeliverResult(result, target, prompts, slWrite, {&left, &right});
        return;
    }
    // The source is done with: its memory goes back while the writer puts in the last frames.
    source.m_pFirst.reset();
    if (pWriter)
        pWriter->Finish(result.pData.get(), result.iCount / 2);
    RequireResult(result, slWrite);
    KV_ASSERT(result.iCount == 2 * source.m_iCount && result.iRate == source.m_iRate);
    if (!bWrittenInPass)
        stream.WriteValues(0, result.pData.get(), result.iCount);
    if (!MemoryStep("write " + target.outPath, [&] { return stream.Commit(prompts); }))
        throw CLI::RuntimeError(ExitFailure);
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
