// kirvane-render route: the Motion page's rendering of a source moving along a line, a circle or
// a path.
#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/FramesWriter.h"
#include "cli/RoutePass.h"

#include "base/KvAssert.h"
#include "base/RegularFile.h"
#include "signal/Block.h"
#include "sound/WaveReader.h"
#include "sound/WaveWriter.h"
#include "synthesis/RenderManual.h"

#include <cerrno>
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
    std::string path;
    std::string pathFile;
    std::string times;
    bool bSmooth = false;
    std::string channel = "left";
    TRouteSettings route;
    TRoutedSettings settings;
};

// The points of --path, "X0,Y0;X1,Y1;...": false with the fault, naming the point, in error.
bool ParsePathPoints(const std::string& text, std::vector<TPathPoint>& points, std::string& error)
{
    points.clear();
    std::size_t iStart = 0;
    for (int iPoint = 1;; ++iPoint)
    {
        const std::size_t iEnd = text.find(';', iStart);
        const std::string point = text.substr(iStart, iEnd - iStart);
        std::vector<double> values;
        if (!ParseNumberList(point, 2, values))
        {
            error = "point " + std::to_string(iPoint) + ", '" + point + "', is not X,Y";
            return false;
        }
        points.push_back({values[0], values[1], 0});
        if (iEnd == std::string::npos)
            break;
        iStart = iEnd + 1;
    }
    if (points.size() < 2)
    {
        error = "'" + text + "' has fewer than two points";
        return false;
    }
    return true;
}

CLI::Validator PathPointsValidator()
{
    return CLI::Validator(
        [](std::string& text) -> std::string
        {
            std::vector<TPathPoint> points;
            std::string error;
            return ParsePathPoints(text, points, error) ? std::string() : error;
        },
        "");
}

// Numbers separated by commas, as many as there are; the fault names the first that is not one.
CLI::Validator TimesValidator()
{
    return CLI::Validator(
        [](std::string& text) -> std::string
        {
            for (std::size_t iStart = 0;;)
            {
                const std::size_t iComma = text.find(',', iStart);
                const std::string value = text.substr(iStart, iComma - iStart);
                double dValue = 0;
                if (!ParseNumber(value, dValue))
                    return "'" + value + "' is not a number";
                if (iComma == std::string::npos)
                    return {};
                iStart = iComma + 1;
            }
        },
        "");
}

// The text of --path-file; a file that cannot be read is a usage error that says why.
std::string ReadPathFile(const std::string& name)
{
    std::string text;
    int iError = 0;
    if (!ReadRegularFileText(name, text, iError))
        FailUsage("--path-file: can not read " + name + SystemReason(iError));
    return text;
}

// The path the options give: the points of --path with --times, or those of --path-file, and
// --smooth.
void ReadRoutePath(TRouteOptions& options)
{
    TPathSettings& path = options.route.path;
    if (!options.pathFile.empty())
    {
        std::string error;
        if (!ReadPathText(ReadPathFile(options.pathFile), path, error))
            FailUsage("--path-file: " + options.pathFile + ": " + error);
    }
    else
    {
        std::string error;
        // The validator has read the points already.
        const bool bRead = ParsePathPoints(options.path, path.points, error);
        KV_ASSERT(bRead);
        path.bTimed = !options.times.empty();
        if (path.bTimed)
        {
            // The validator has read every value, so only their count can be at fault.
            std::vector<double> times;
            if (!ParseNumberList(options.times, path.points.size(), times))
                FailUsage("--times: " + std::to_string(times.size()) + " times for " +
                          std::to_string(path.points.size()) + " points");
            for (std::size_t i = 0; i < times.size(); ++i)
                path.points[i].dT = times[i];
            const std::string fault = CheckPath(path);
            if (!fault.empty())
                FailUsage("--times: " + fault);
        }
    }
    path.bSmooth = options.bSmooth;
    options.route.ePage = rpPath;
}

// The route the options give: the circle, the line, the path, or the Motion page's own line
// when none is given.
void ReadRouteShape(TRouteOptions& options)
{
    TRouteSettings& route = options.route;
    std::vector<double> points;
    if (options.bSmooth && options.path.empty() && options.pathFile.empty())
        FailUsage("--smooth needs --path or --path-file");
    if (!options.path.empty() || !options.pathFile.empty())
        ReadRoutePath(options);
    else if (!options.circle.empty())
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
}

// The one channel the route renders, iChannel of the source: the one named, which the file
// must have. A failed load ends the command.
void LoadRouteSource(const TRouteOptions& options, const TSourceFile& file, int iChannel,
                     TCliPrompts& prompts, TWaveSound& source)
{
    prompts.About(file);
    source.m_iChannel = iChannel;
    source.m_pFirst =
        ReadWave(file.Path(), source.m_iCount, source.m_iRate, source.m_iChannel, prompts);
    if (source.m_pFirst)
        return;
    if (prompts.m_bShown)
        throw CLI::RuntimeError(ExitFailure);
    FailCommand(file.Name() + " has no " + options.channel + " channel");
}

// Whether the result goes to its file while the pass makes it: a 16-bit WAV file that is not
// to be played, of a length whose two channels a count of values holds. The file is put in
// place once all of it is in.
bool StreamsResult(const TOutputTarget& target, const TWaveSound& source)
{
    return target.eFormat == sfWav16 && !target.outPath.empty() && !target.bPlay &&
           source.m_iCount > 0 && source.m_iRate > 0 &&
           source.m_iCount <= std::numeric_limits<std::int32_t>::max() / 2;
}

// The pass's result handed to the file, the player or both once it is whole. A 16-bit result
// needs only the buffer; the wider formats write the values the pass gives with it.
void DeliverRoute(const TRouteOptions& options, const TWaveSound& source, TCliPrompts& prompts)
{
    Block left;
    Block right;
    Block delays(ManualPointCount);
    const TRoutePassResult pass = MemoryStep(
        "render the result",
        [&]
        {
            return RenderRoutePass(source, options.route, options.settings,
                                   WritesValues(options.target), {}, left, right, delays);
        });
    // A silent result is written, as the window's Save writes it.
    DeliverResult(pass.buffer, options.target, prompts, slWrite, {&left, &right, 1.0, pass.values});
}

// A thread that puts the frames in the stream while the pass makes them, for a stream that
// takes writes anywhere; none when there is no thread or memory for it, and the whole file is
// then written after the pass.
std::unique_ptr<TFramesWriter> StartFramesWriter(TWaveStream& stream)
{
    try
    {
        if (stream.IsPositional())
            return std::make_unique<TFramesWriter>(stream);
    }
    catch (...)
    {
    }
    return nullptr;
}

// The pass's result written to its file as the pass makes it: the file is opened before the
// pass, so that a file that cannot be written fails before the work, and committed after it.
void StreamRoute(const TRouteOptions& options, TWaveSound& source, TCliPrompts& prompts)
{
    const TOutputTarget& target = options.target;
    const std::string path = OutputPath(target.outPath);
    const std::string name = OutputName(target.outPath);
    prompts.About(name, path);
    TWaveStream stream;
    const auto Open = [&]
    { return stream.Open(path, 2 * source.m_iCount, 2, source.m_iRate, prompts); };
    if (!MemoryStep("write " + name, Open))
        throw CLI::RuntimeError(ExitFailure);
    const std::unique_ptr<TFramesWriter> pWriter = StartFramesWriter(stream);
    TFramesReady ready;
    if (pWriter)
        ready = [&writer = *pWriter](const std::int16_t* pFrames, std::int32_t iFrom,
                                     std::int32_t iTo) { writer.Ready(pFrames, iFrom, iTo); };
    Block left;
    Block right;
    Block delays(ManualPointCount);
    const TRoutePassResult pass =
        MemoryStep("render the result",
                   [&]
                   {
                       return RenderRoutePass(source, options.route, options.settings, false, ready,
                                              left, right, delays);
                   });
    const TSampleBuffer& result = pass.buffer;
    // The source is done with: its memory goes back while the writer puts in the last frames.
    source.m_pFirst.reset();
    if (pWriter)
        pWriter->Finish(result.pData.get(), result.iCount / 2);
    RequireResult(result, target, slWrite);
    KV_ASSERT(result.iCount == 2 * source.m_iCount && result.iRate == source.m_iRate);
    if (!pass.bToldFrames)
        stream.WriteValues(0, result.pData.get(), result.iCount);
    if (!MemoryStep("write " + name, [&] { return stream.Commit(prompts); }))
        throw CLI::RuntimeError(ExitFailure);
}

void RunRoute(TRouteOptions& options)
{
    SettleOutput(options.target);
    ReadRouteShape(options);
    const int iChannel = options.channel == "right" ? 1 : 0;
    TCliPrompts prompts(iChannel);
    TWaveSound source;
    {
        const TSourceFile file(options.sourcePath);
        options.target.sourceName = file.Name();
        LoadRouteSource(options, file, iChannel, prompts, source);
    }
    if (StreamsResult(options.target, source))
        StreamRoute(options, source, prompts);
    else
        DeliverRoute(options, source, prompts);
}
} // namespace

void AddRouteCommand(CLI::App& app)
{
    const auto options = std::make_shared<TRouteOptions>();
    CLI::App* command = app.add_subcommand(
        "route",
        "A source moving along a line, a circle or a path past two receivers (two channels)");
    command
        ->add_option("SOURCE", options->sourcePath,
                     "Sound file of the source; - reads it from standard input")
        ->required();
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
    CLI::Option* path = command->add_option(
        "--path", options->path,
        "Path through the points (X0, Y0), (X1, Y1), ... in metres, at one speed over the "
        "sound's length, or at the --times");
    path->check(PathPointsValidator())->type_name("X0,Y0;X1,Y1;...");
    CLI::Option* times = command->add_option(
        "--times", options->times,
        "The time in seconds the source is at each point of --path, increasing; it rests at the "
        "first point before the first time and at the last after the last");
    times->check(TimesValidator())->type_name("T0,T1,...")->needs(path);
    CLI::Option* pathFile =
        command->add_option("--path-file", options->pathFile,
                            "Path through the points of a text file: a line x,y or x,y,t per "
                            "point (metres, seconds; all with a time or none), # comments");
    pathFile->type_name("FILE");
    command->add_flag("--smooth", options->bSmooth,
                      "A smooth curve through the path's points (centripetal Catmull-Rom) in "
                      "place of straight segments");
    for (CLI::Option* pOther : {line, circle, pathFile})
        path->excludes(pOther);
    pathFile->excludes(line)->excludes(circle)->excludes(times);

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
