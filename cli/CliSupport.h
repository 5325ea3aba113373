#pragma once

// What the subcommands of kirvane-render share: exit codes, the reader's prompts on stderr, the
// progress bar, number lists, running out of memory, and handing a rendered buffer to a file
// and the player.

#include "base/Progress.h"
#include "sound/SampleBuffer.h"
#include "sound/SoundFile.h"
#include "sound/StderrPrompts.h"
#include "sound/WaveSound.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <new>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

class Block;

constexpr int ExitSuccess = 0;
constexpr int ExitFailure = 1; // the command could not do its work; a message says why
constexpr int ExitUsage = 2;   // the command line was wrong

// Prints "Error: <text>" and ends the running command with ExitFailure.
[[noreturn]] void FailCommand(const std::string& text);
// Ends the running command as a usage error (ExitUsage), with CLI11's hint to --help.
[[noreturn]] void FailUsage(const std::string& text);

// Parses, runs the chosen subcommand and returns the process's exit code: 0 after --help and
// --version, ExitUsage for any error of the command line, ExitFailure from FailCommand and for
// anything thrown that no command step caught (printed as "Error: ...").
int RunApp(CLI::App& app, int argc, char** argv);

// Runs one step of a command. Running out of memory in it (or of the threads a pass wants)
// ends the command with "Error: not enough memory to <what>", for example "render the result"
// or "mix b.wav"; nothing has been written at that point.
template <class F> decltype(auto) MemoryStep(const std::string& what, F&& fnStep)
{
    try
    {
        return std::forward<F>(fnStep)();
    }
    catch (const std::bad_alloc&)
    {
        FailCommand("not enough memory to " + what);
    }
    catch (const std::system_error& error)
    {
        // A thread that cannot be made (its stack did not fit) is the same shortage.
        if (error.code() != std::errc::resource_unavailable_try_again)
            throw;
        FailCommand("not enough memory to " + what);
    }
}

// The name messages give standard input and standard output ("-" on the command line).
extern const char* const StandardInputName;
extern const char* const StandardOutputName;

// A SOURCE, SLOT or INPUT as the command line gives it. A regular file, or a name that is no
// file at all (which the readers then report), is read where it is. Standard input ("-"), and a
// name that is a pipe, a FIFO or a character device (/dev/stdin from a pipe), is a stream the
// readers cannot go back in: it is first copied into a temporary file without a name in $TMPDIR
// (or /tmp), which they open through /proc as often as they need, and which goes when this
// does. Standard input that is a regular file (a redirection) is read in place the same way.
class TSourceFile
{
public:
    // A stream that cannot be copied ends the command with ExitFailure, naming it and the
    // system's reason.
    explicit TSourceFile(const std::string& argument);
    ~TSourceFile();
    TSourceFile(const TSourceFile&) = delete;
    TSourceFile& operator=(const TSourceFile&) = delete;

    // What the readers open.
    const std::string& Path() const { return m_Path; }
    // What messages call it: the argument, or StandardInputName for "-".
    const std::string& Name() const { return m_Name; }

private:
    std::string m_Name;
    std::string m_Path;
    // The copy of a stream, or -1.
    int m_iCopy = -1;
};

// The reader's and writer's prompts for kirvane-render: every message goes to stderr as
// "Error: <text>", naming the file in hand (set by the command before each load and write) when
// the text does not already, and ending in the system's reason when the system refused it; the
// same line twice in a row is printed once, so a load of both channels that fails reports it
// once. A two-channel file's channel question is answered with the channel given at
// construction.
class TCliPrompts : public TStderrPrompts
{
public:
    // A long decoding of a source shows the progress bar.
    explicit TCliPrompts(int iChannel = 0);

    void ShowError(const std::string& text, const std::string& caption) override;
    void ShowOutOfMemory(const std::string& fileName) override;

    // The file that the next messages are about: the name they give it, and the path the
    // readers or the writer are handed for it when that is another (a stream's copy,
    // /dev/stdout), which the messages then show as the name.
    void About(const std::string& name, const std::string& path = {});
    void About(const TSourceFile& source) { About(source.Name(), source.Path()); }

private:
    void PrintLine(const std::string& line);

    std::string m_File;
    std::string m_Path;
    std::string m_LastLine;
};

// Loads both channels of the source (the second when it has one) for a command; a failed load
// has been reported and ends the command with ExitFailure.
void LoadSourceOrFail(TWaveSound& sound, const TSourceFile& source, TCliPrompts& prompts);

// ": " and the system's text for errno iError, or nothing for 0.
std::string SystemReason(int iError);

// A progress bar with the percentage done on stderr when it is a terminal, nothing otherwise;
// the end of the pass clears its line.
TProgress MakeProgressBar(const std::string& label);

// Numbers on the command line: decimal point, nothing else after the number, finite.
bool ParseNumber(const std::string& text, double& dValue);
// "a,b,c" with exactly iCount numbers.
bool ParseNumberList(const std::string& text, std::size_t iCount, std::vector<double>& values);
// Validators for CLI11 options, so that a malformed number is a usage error.
CLI::Validator NumberValidator();
CLI::Validator NumberListValidator(std::size_t iCount);
// A number above dLow (bOpenLow) or from dLow, up to dHigh, both inclusive; the message of a
// value outside names the range in the given unit.
CLI::Validator NumberRangeValidator(double dLow, bool bOpenLow, double dHigh,
                                    const std::string& unit);
// iCount numbers, each from dLow to dHigh.
CLI::Validator NumberListRangeValidator(std::size_t iCount, double dLow, double dHigh);

// The sound files a source may be, for the help texts.
extern const char* const ReadableFormatsText;

// Where a rendered result goes: a sound file in the chosen format, the player, or both.
struct TOutputTarget
{
    // OUT as given; "-" is standard output.
    std::string outPath;
    bool bPlay = false;
    TSoundFileFormat eFormat = sfWav16;
    // --format as given, empty without it.
    std::string formatText;
    // The SOURCE the result is made from, which messages name when there is no OUT.
    std::string sourceName;
};

// OUT as the writers open it and as messages name it: "-" is /dev/stdout, named
// StandardOutputName, which is written in place when it is a pipe or a device and replaced as
// any OUT is when it is a file.
std::string OutputPath(const std::string& out);
std::string OutputName(const std::string& out);
// The name messages give the result: OUT's, or the source's when there is no OUT.
std::string ResultName(const TOutputTarget& target);

// The result's values before their truncation to 16 bits, for --format wav24 and float: the
// pieces fnValues gives when it is set, otherwise the Blocks' elements times dFactor, at the
// 16-bit scale. pRight is read only for a two-channel result. The Blocks stay the caller's.
struct TResultValues
{
    const Block* pLeft = nullptr;
    const Block* pRight = nullptr;
    double dFactor = 1.0;
    TValuePieces fnValues = {};
};

// Whether the target's format is written from the result's values (wav24, float) rather than
// from its 16-bit samples.
bool WritesValues(const TOutputTarget& target);

// Adds the optional OUT positional, --format and --play to a subcommand, and the readable
// formats to its help.
void AddOutputOptions(CLI::App& command, TOutputTarget& target);
// Settles the target once the command line is read: a usage error unless it names OUT or
// --play, or when --format contradicts OUT's extension (flac for a .wav file, a WAV format for
// a .flac one); without --format, an OUT ending in .flac (in any case) is written as FLAC and
// any other as wav16.
void SettleOutput(TOutputTarget& target);

// What a command does with a result that is all zeros: route and manual write it as the main
// window's Save does; updown and mix, whose windows give no result for silence, refuse it.
enum TSilence
{
    slWrite,
    slRefuse
};

// Ends the command with ExitFailure, saying why and naming the target's result, for a missing
// or empty result, or a silent one under slRefuse.
void RequireResult(const TSampleBuffer& buffer, const TOutputTarget& target, TSilence eSilence);

// Writes the buffer to the target's file in its format (wav24 and float from values) and then
// plays the buffer when asked, returning when playback has ended. A missing or empty result, a
// silent one under slRefuse, a file that cannot be written and a missing output device end the
// command with ExitFailure; after a failure no file has been written.
void DeliverResult(const TSampleBuffer& buffer, const TOutputTarget& target, TCliPrompts& prompts,
                   TSilence eSilence, const TResultValues& values);
