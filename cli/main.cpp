// kirvane-render: Kirvane's renderers from the command line, writing WAV files or playing them.
#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/Interrupt.h"

int main(int argc, char** argv)
{
    InstallInterruptCleanup();
    CLI::App app{"Renders a sound source moving past two receivers, as Kirvane's windows do.",
                 "kirvane-render"};
    app.set_version_flag("--version", "kirvane-render " KV_VERSION);
    app.require_subcommand(1);
    app.footer(ReadableFormatsText);

    AddRouteCommand(app);
    AddManualCommand(app);
    AddUpDownCommand(app);
    AddMixCommand(app);
    AddSceneCommand(app);
    AddSpectrumCommand(app);

    return RunApp(app, argc, argv);
}
