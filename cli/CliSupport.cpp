#include "cli/CliSupport.h"

#include "base/RegularFile.h"
#include "signal/Block.h"
#include "signal/FloatText.h"
#include "sound/Player.h"
#include "sound/ResultFile.h"
#include "sound/WaveReader.h"
#include "sound/WaveWriter.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Whether a progress bar stands on stderr's last line, which a message then clears first.
std::atomic<bool> s_bBarShown{false};

void ClearProgressBar()
{
    if (s_bBarShown.exchange(false))
    {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
    }
}
} // namespace

void FailCommand(const std::string& text)
{
    ClearProgressBar();
    std::cerr << "Error: " << text << '\n';
    throw CLI::RuntimeError(ExitFailure);
}

void FailUsage(const std::string& text)
{
    throw CLI::ValidationError(text);
}

namespace
{
// The commands' names in the order they were added: "route, manual, updown, mix and spectrum".
std::string CommandList(CLI::App& app)
{
    const auto commands = app.get_subcommands({});
    std::string list;
    for (std::size_t i = 0; i < commands.size(); ++i)
    {
        if (i > 0)
            list += i + 1 == commands.size() ? " and " : ", ";
        list += commands[i]->get_name();
    }
    return list;
}
} // namespace

int RunApp(CLI::App& app, int argc, char** argv)
{
    // The program takes no option before its command but --help and --version, so the first word
    // that is not an option names the command; one it does not have is named back with the list.
    const auto commands = app.get_subcommands({});
    if (argc > 1 && argv[1][0] != '-' &&
        std::none_of(commands.begin(), commands.end(),
                     [&](const CLI::App* pCommand) { return pCommand->check_name(argv[1]); }))
    {
        std::cerr << "Error: unknown command '" << argv[1] << "'; the commands are "
                  << CommandList(app) << "\nRun with --help for more information.\n";
        return ExitUsage;
    }
    try
    {
        app.parse(argc, argv);
    }
    catch (const CLI::RuntimeError& e)
    {
        return e.get_exit_code();
    }
    catch (const CLI::ParseError& e)
    {
        // CLI11 prints help, the version or the error; every error of the command line is 2.
        return app.exit(e) == ExitSuccess ? ExitSuccess : ExitUsage;
    }
    catch (const std::bad_alloc&)
    {
        // Out of memory where no step named what it was doing.
        ClearProgressBar();
        std::cerr << "Error: not enough memory\n";
        return ExitFailure;
    }
    catch (const std::exception& e)
    {
        ClearProgressBar();
        std::cerr << "Error: " << e.what() << '\n';
        return ExitFailure;
    }
    return ExitSuccess;
}

const char* const ReadableFormatsText =
    "Sources: WAV (8-, 16-, 24- and 32-bit integer, 32- and 64-bit float, EXTENSIBLE, RF64), "
    "AIFF/AIFC, FLAC, Ogg Vorbis, Ogg Opus, MP3 and the other files libsndfile reads.";

const char* const StandardInputName = "standard input";
const char* const StandardOutputName = "standard output";

std::string SystemReason(int iError)
{
    return iError != 0 ? std::string(": ") + std::strerror(iError) : std::string();
}

namespace
{
// The folder a stream's copy goes to.
std::string TemporaryFolder()
{
    const char* pszFolder = std::getenv("TMPDIR");
    return pszFolder != nullptr && *pszFolder != '\0' ? pszFolder : "/tmp";
}

// Whether a name given as a source is a stream to copy rather than a file to read in place: a
// pipe or FIFO, or a socket. A device is not copied: one that never ends (/dev/zero) would fill
// the temporary folder, and the readers refuse it as before.
bool IsStream(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
}
} // namespace

TSourceFile::TSourceFile(const std::string& argument)
    : m_Name(argument == "-" ? StandardInputName : argument), m_Path(argument)
{
    int fdStream = STDIN_FILENO;
    if (argument == "-")
    {
        struct stat info;
        if (::fstat(STDIN_FILENO, &info) != 0)
        {
            const int iError = errno;
            FailCommand("Can not load " + m_Name + SystemReason(iError));
        }
        // A file given by redirection needs no copy.
        if (S_ISREG(info.st_mode))
        {
            m_Path = "/proc/self/fd/0";
            return;
        }
        // A terminal is read until its end of file (Ctrl-D); no other device is copied.
        if (S_ISCHR(info.st_mode) && ::isatty(STDIN_FILENO) != 1)
            FailCommand("Can not load " + m_Name + ": not a file, a pipe or a terminal");
    }
    else
    {
        if (!IsStream(argument))
            return;
        // A FIFO's open waits for its writer, as a reader of a FIFO expects.
        fdStream = ::open(argument.c_str(), O_RDONLY | O_CLOEXEC);
        if (fdStream < 0)
        {
            const int iError = errno;
            FailCommand("Can not load " + m_Name + SystemReason(iError));
        }
    }
    const std::string folder = TemporaryFolder();
    TCopyFailure eFailure = cfCreate;
    m_iCopy = CopyStreamToFile(fdStream, folder, eFailure);
    const int iError = errno;
    if (fdStream != STDIN_FILENO)
        ::close(fdStream);
    if (m_iCopy < 0 && eFailure == cfCreate)
        FailCommand("Can not make a temporary file in " + folder + " to read " + m_Name + " from" +
                    SystemReason(iError));
    if (m_iCopy < 0 && eFailure == cfRead)
        FailCommand("Can not load " + m_Name + SystemReason(iError));
    if (m_iCopy < 0)
        FailCommand("Can not copy " + m_Name + " into a temporary file in " + folder +
                    SystemReason(iError));
    m_Path = "/proc/self/fd/" + std::to_string(m_iCopy);
}

TSourceFile::~TSourceFile()
{
    if (m_iCopy >= 0)
        ::close(m_iCopy);
}

TCliPrompts::TCliPrompts(int iChannel) : TStderrPrompts(iChannel)
{
    m_Progress = MakeProgressBar("decode");
}

void TCliPrompts::About(const std::string& name, const std::string& path)
{
    m_File = name;
    m_Path = path == name ? std::string() : path;
}

void TCliPrompts::PrintLine(const std::string& line)
{
    m_bShown = true;
    if (line == m_LastLine)
        return;
    m_LastLine = line;
    ClearProgressBar();
    std::cerr << line << '\n';
}

void TCliPrompts::ShowError(const std::string& text, const std::string& caption)
{
    // Every message here is an error, whatever its window caption was ("Kirvane" for the
    // spectrum's "Not enough data").
    (void)caption;
    std::string named = text;
    if (!m_Path.empty())
        for (std::size_t iAt = 0; (iAt = named.find(m_Path, iAt)) != std::string::npos;
             iAt += m_File.size())
            named.replace(iAt, m_Path.size(), m_File);
    if (m_File.empty() || named.find(m_File) != std::string::npos)
        PrintLine("Error: " + named);
    else
        PrintLine("Error: " + m_File + ": " + named);
}

void TCliPrompts::ShowOutOfMemory(const std::string& fileName)
{
    PrintLine("Error: not enough memory to load " +
              (!m_Path.empty() && fileName == m_Path ? m_File : fileName));
}

void LoadSourceOrFail(TWaveSound& sound, const TSourceFile& source, TCliPrompts& prompts)
{
    prompts.About(source);
    if (!LoadTwoChannels(sound, source.Path(), prompts))
    {
        if (!prompts.m_bShown)
            FailCommand("Can not load " + source.Name());
        throw CLI::RuntimeError(ExitFailure);
    }
}

namespace
{
// One line of the bar for iIndex of iTotal, without the carriage return: "label [###...] 42%".
std::string ProgressLine(const std::string& label, std::int32_t iIndex, std::int32_t iTotal)
{
    constexpr int Width = 40;
    const double dDone = iTotal > 0 ? static_cast<double>(iIndex) / iTotal : 1.0;
    const int iFilled = static_cast<int>(dDone * Width);
    std::string line = label + " [";
    line.append(static_cast<std::size_t>(iFilled), '#');
    line.append(static_cast<std::size_t>(Width - iFilled), '.');
    line += "] " + std::to_string(static_cast<int>(dDone * 100)) + "%";
    return line;
}
} // namespace

TProgress MakeProgressBar(const std::string& label)
{
    if (isatty(STDERR_FILENO) != 1)
        return {};
    return [label](std::int32_t iIndex, std::int32_t iTotal)
    {
        if (iIndex >= iTotal)
        {
            // The end of the pass: clear the line again.
            s_bBarShown = false;
            std::fprintf(stderr, "\r\033[K");
        }
        else
        {
            s_bBarShown = true;
            std::fprintf(stderr, "\r%s", ProgressLine(label, iIndex, iTotal).c_str());
        }
        std::fflush(stderr);
    };
}

bool ParseNumber(const std::string& text, double& dValue)
{
    return ParsePlainNumber(text, dValue) && std::isfinite(dValue);
}

bool ParseNumberList(const std::string& text, std::size_t iCount, std::vector<double>& values)
{
    values.clear();
    std::size_t iStart = 0;
    while (true)
    {
        const std::size_t iComma = text.find(',', iStart);
        double dValue = 0;
        if (!ParseNumber(text.substr(iStart, iComma - iStart), dValue))
            return false;
        values.push_back(dValue);
        if (iComma == std::string::npos)
            break;
        iStart = iComma + 1;
    }
    return values.size() == iCount;
}

CLI::Validator NumberValidator()
{
    return CLI::Validator(
        [](std::string& text) -> std::string
        {
            double dValue = 0;
            return ParseNumber(text, dValue) ? std::string() : "'" + text + "' is not a number";
        },
        "");
}


CLI::Validator NumberRangeValidator(double dLow, bool bOpenLow, double dHigh,
                                    const std::string& unit)
{
    const std::string range =
        (bOpenLow ? "greater than " + NumberText(dLow) + " "
                  : "from " + NumberText(dLow) + " to " + NumberText(dHigh) + " ") +
        unit;
    return CLI::Validator(
        [=](std::string& text) -> std::string
        {
            double dValue = 0;
            if (!ParseNumber(text, dValue))
                return "'" + text + "' is not a number";
            const bool bAbove = bOpenLow ? dValue > dLow : dValue >= dLow;
            if (!bAbove || dValue > dHigh)
                return "'" + text + "' is outside the valid range: " + range;
            return {};
        },
        "");
}

CLI::Validator NumberListRangeValidator(std::size_t iCount, double dLow, double dHigh)
{
    return CLI::Validator(
        [=](std::string& text) -> std::string
        {
            std::vector<double> values;
            if (!ParseNumberList(text, iCount, values))
                return "'" + text + "' is not " + std::to_string(iCount) +
                       " numbers separated by commas";
            for (double dValue : values)
                if (dValue < dLow || dValue > dHigh)
                    return "'" + NumberText(dValue) + "' is outside the valid range: each from " +
                           NumberText(dLow) + " to " + NumberText(dHigh);
            return {};
        },
        "");
}

CLI::Validator NumberListValidator(std::size_t iCount)
{
    return CLI::Validator(
        [iCount](std::string& text) -> std::string
        {
            std::vector<double> values;
            if (ParseNumberList(text, iCount, values))
                return {};
            return "'" + text + "' is not " + std::to_string(iCount) +
                   " numbers separated by commas";
        },
        "");
}

bool WritesValues(const TOutputTarget& target)
{
    return FormatWritesValues(target.eFormat);
}

std::string OutputPath(const std::string& out)
{
    return out == "-" ? "/dev/stdout" : out;
}

std::string OutputName(const std::string& out)
{
    return out == "-" ? StandardOutputName : out;
}

std::string ResultName(const TOutputTarget& target)
{
    return target.outPath.empty() ? target.sourceName : OutputName(target.outPath);
}

void AddOutputOptions(CLI::App& command, TOutputTarget& target)
{
    command.add_option("OUT", target.outPath,
                       "Sound file to write the result to; - writes it to standard output");
    command
        .add_option_function<std::string>(
            "--format",
            [&target](const std::string& text)
            {
                ParseSoundFileFormat(text, target.eFormat);
                target.formatText = text;
            },
            "Format of OUT: wav16 (16-bit PCM WAV, as the windows save), wav24 (24-bit PCM WAV, "
            "256 steps to each 16-bit one) or float (32-bit float WAV, 32767 at full scale) of "
            "the values before their truncation to 16 bits; flac (16-bit FLAC of the wav16 "
            "samples). Default flac for an OUT ending in .flac, wav16 otherwise")
        ->check(CLI::IsMember({"wav16", "wav24", "float", "flac"}))
        ->type_name("FORMAT");
    command.footer(ReadableFormatsText);
    command.add_flag("--play", target.bPlay,
                     "Play the result on the default output device and wait until it ends");
}

void SettleOutput(TOutputTarget& target)
{
    if (target.outPath.empty() && !target.bPlay)
        FailUsage("give OUT.wav, --play or both");
    const std::string problem =
        ChooseResultFormat(target.outPath, target.formatText, target.eFormat);
    if (!problem.empty())
        FailUsage(problem);
}

namespace
{
// The buffer's file in the target's format: the 16-bit values themselves for wav16 and flac, the
// values before truncation for wav24 and float.
bool WriteResult(const TSampleBuffer& buffer, const TOutputTarget& target, TCliPrompts& prompts,
                 const TResultValues& values)
{
    // The values must be the buffer's own, frame for frame.
    const int iChannels = buffer.iChannels;
    const std::int32_t iFrames = buffer.iCount / iChannels;
    if (values.fnValues && WritesValues(target))
        return WriteWideWave(OutputPath(target.outPath), target.eFormat, values.fnValues, iChannels,
                             iFrames, buffer.iRate, prompts);
    const Block* apBlocks[] = {values.pLeft, values.pRight};
    const double* apChannels[2] = {};
    for (int c = 0; WritesValues(target) && c < iChannels; ++c)
    {
        const Block* pBlock = apBlocks[c];
        if (pBlock == nullptr || pBlock->GetSize() != iFrames)
            FailCommand("the result's values before truncation are not at hand for " +
                        OutputName(target.outPath));
        apChannels[c] = pBlock->Data();
    }
    return WriteResultFile(OutputPath(target.outPath), target.eFormat, buffer, apChannels,
                           values.dFactor, prompts);
}

bool IsSilent(const TSampleBuffer& buffer)
{
    for (std::int32_t i = 0; i < buffer.iCount; ++i)
        if (buffer.pData[i] != 0)
            return false;
    return true;
}
} // namespace

void RequireResult(const TSampleBuffer& buffer, const TOutputTarget& target, TSilence eSilence)
{
    const std::string name = ResultName(target);
    if (!buffer)
        FailCommand(name + ": the result is empty or silent; nothing to write or play");
    if (buffer.iCount == 0 || buffer.iRate == 0)
        FailCommand(name + ": the result is empty; nothing to write or play");
    if (eSilence == slRefuse && IsSilent(buffer))
        FailCommand(name + ": the result is silent; nothing to write or play");
}

void DeliverResult(const TSampleBuffer& buffer, const TOutputTarget& target, TCliPrompts& prompts,
                   TSilence eSilence, const TResultValues& values)
{
    RequireResult(buffer, target, eSilence);
    prompts.About(ResultName(target), OutputPath(target.outPath));

    // The device is opened before the file is written, so that a machine without one fails
    // before anything is written; the file is then written while the sound plays.
    TWaitedPlayback playback;
    std::string problem;
    if (target.bPlay &&
        !playback.Start(buffer.pData.get(), buffer.iCount, buffer.iChannels, buffer.iRate, problem))
        FailCommand(ResultName(target) + ": no output device to play on: " + problem);
    const auto Write = [&] { return WriteResult(buffer, target, prompts, values); };
    if (!target.outPath.empty() && !MemoryStep("write " + ResultName(target), Write))
    {
        if (target.bPlay)
            StopPlayback();
        // The writer has said why.
        throw CLI::RuntimeError(ExitFailure);
    }
    if (target.bPlay)
    {
        playback.WaitForEnd();
        StopPlayback();
    }
}
