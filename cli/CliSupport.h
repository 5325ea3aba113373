#pragma once

// What the subcommands of kirvane-render share: exit codes, the reader's prompts on stderr, the
// progress bar, number lists, and handing a rendered buffer to a file and the player.

#include "sound/StderrPrompts.h"
#include "sound/SampleBuffer.h"
#include "synthesis/Progress.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>
#include <vector>

constexpr int ExitSuccess = 0;
constexpr int ExitFailure = 1; // the command could not do its work; a message says why
constexpr int ExitUsage = 2;   // the command line was wrong

// Prints "Error: <text>" and ends the running command with ExitFailure.
[[noreturn]] void FailCommand(const std::string& text);
// Ends the running command as a usage error (ExitUsage), with CLI11's hint to --help.
[[noreturn]] void FailUsage(const std::string& text);

// Parses, runs the chosen subcommand and returns the process's exit code: 0 after --help and
// --version, ExitUsage for any error of the command line, ExitFailure from FailCommand.
int RunApp(CLI::App& app, int argc, char** argv);

// A progress bar on stderr when it is a terminal, nothing otherwise.
TProgress MakeProgressBar(const std::string& label);

// Numbers on the command line: decimal point, nothing else after the number, finite.
bool ParseNumber(const std::string& text, double& dValue);
// "a,b,c" with exactly iCount numbers.
bool ParseNumberList(const std::string& text, std::size_t iCount, std::vector<double>& values);
// Validators for CLI11 options, so that a malformed number is a usage error.
CLI::Validator NumberValidator();
CLI::Validator NumberListValidator(std::size_t iCount);

// Where a rendered result goes: a WAV file, the player, or both.
struct TOutputTarget
{
    std::string outPath;
    bool bPlay = false;
};

// Adds the optional OUT.wav positional and --play to a subcommand.
void AddOutputOptions(CLI::App& command, TOutputTarget& target);
// A usage error unless the target names a file or --play.
void RequireOutput(const TOutputTarget& target);

// Writes the buffer to the target's file and then plays it when asked, returning when playback
// has ended. A missing, empty or silent result, a file that cannot be written and a missing
// output device end the command with ExitFailure; after a failure no file has been written.
void DeliverResult(const TSampleBuffer& buffer, const TOutputTarget& target,
                   TSoundPrompts& prompts);
