#pragma once

// The subcommands of kirvane-render. Each adds itself, its options and its action to the
// application; main.cpp calls them in the order they appear in the help.

namespace CLI
{
class App;
}

void AddRouteCommand(CLI::App& app);
void AddManualCommand(CLI::App& app);
void AddUpDownCommand(CLI::App& app);
void AddMixCommand(CLI::App& app);
void AddSceneCommand(CLI::App& app);
void AddSpectrumCommand(CLI::App& app);
