// kirvane-render scene: the sources of a scene file, each moving past the receivers on its own,
// summed by the mixer's rule and brought to full scale.
#include "cli/CliSupport.h"
#include "cli/Commands.h"

#include "synthesis/Scene.h"

#include <filesystem>
#include <memory>

namespace
{
struct TSceneOptions
{
    std::string scenePath;
    TOutputTarget target;
};

void RunScene(TSceneOptions& options)
{
    SettleOutput(options.target);
    const TSourceFile file(options.scenePath);
    options.target.sourceName = file.Name();
    // A relative sound file name is found beside the scene file; beside the working folder for
    // a scene read from standard input.
    const std::string folder =
        options.scenePath == "-" ? std::string()
                                 : std::filesystem::path(options.scenePath).parent_path().string();
    TScene scene;
    try
    {
        scene = MemoryStep("read " + file.Name(),
                           [&] { return ReadSceneJson(ReadSceneText(file.Path()), folder); });
    }
    catch (const TSceneError& error)
    {
        // A file that cannot be read names itself.
        FailCommand(error.m_eKind == TSceneError::skFile && error.m_iSource < 0
                        ? std::string(error.what())
                        : file.Name() + ": " + error.what());
    }

    TSceneResult result = MemoryStep("render the scene",
                                     [&]
                                     {
                                         try
                                         {
                                             return RenderScene(scene, MakeProgressBar("scene"));
                                         }
                                         catch (const TSceneError& error)
                                         {
                                             FailCommand(file.Name() + ": " + error.what());
                                         }
                                     });
    TCliPrompts prompts;
    // The mixer gives no sum for silence, and neither does the command.
    DeliverResult(result.buffer, options.target, prompts, slRefuse,
                  {&result.left, &result.right, result.dFactor});
}
} // namespace

void AddSceneCommand(CLI::App& app)
{
    const auto options = std::make_shared<TSceneOptions>();
    CLI::App* command = app.add_subcommand(
        "scene", "Several sources, each on its own motion, summed by the mixer's rule and "
                 "brought to full scale (two channels); the scene file is described in "
                 "docs/scene.md");
    command
        ->add_option("SCENE", options->scenePath,
                     "The scene as a JSON file; relative sound file names in it are found in its "
                     "folder; - reads it from standard input")
        ->required()
        ->type_name("SCENE.json");
    AddOutputOptions(*command, options->target);

    command->callback([options] { RunScene(*options); });
}
