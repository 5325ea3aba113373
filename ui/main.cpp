// Start-up: the command line, the application object, the six windows in their fixed order, the
// message loop.

#include "ui/Channel.h"
#include "ui/ErrorBox.h"
#include "ui/Services.h"
#include "ui/WindowLinks.h"
#include "ui/kvMain.h"
#include "ui/kvMixer.h"
#include "ui/kvPrompt.h"
#include "ui/kvSpectr.h"
#include "ui/kvUpDown.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace
{
const char* const Usage = "Usage: kirvane [FILE]\n"
                          "       kirvane --help | --version\n"
                          "Opens Kirvane's window; a FILE given is loaded as its Browse button "
                          "loads one.\n";

// What the command line asks for. It is read before the application object is made, so that
// --help, --version and a mistake are answered without a display. The program takes its own
// options only: Qt's settings come from its environment variables.
struct TCommandLine
{
    enum EAction
    {
        Open,
        Help,
        Version,
        Mistake
    };
    EAction eAction = Open;
    // The file to load at start, as given; null when none.
    const char* pszFile = nullptr;
    // What was wrong, for a mistake.
    std::string problem;
};

TCommandLine ReadCommandLine(int argc, char** argv)
{
    TCommandLine line;
    bool bOptionsEnded = false;
    for (int i = 1; i < argc; ++i)
    {
        const char* pszArg = argv[i];
        const bool bOption = !bOptionsEnded && pszArg[0] == '-' && pszArg[1] != '\0';
        if (bOption && std::strcmp(pszArg, "--") == 0)
            bOptionsEnded = true;
        else if (bOption && (std::strcmp(pszArg, "--help") == 0 || std::strcmp(pszArg, "-h") == 0))
            return {TCommandLine::Help, nullptr, {}};
        else if (bOption && std::strcmp(pszArg, "--version") == 0)
            return {TCommandLine::Version, nullptr, {}};
        else if (bOption)
            return {TCommandLine::Mistake, nullptr, std::string("unknown option ") + pszArg};
        else if (line.pszFile != nullptr)
            return {TCommandLine::Mistake, nullptr, "one FILE at most"};
        else
            line.pszFile = pszArg;
    }
    return line;
}
} // namespace

int main(int argc, char** argv)
{
    const TCommandLine line = ReadCommandLine(argc, argv);
    switch (line.eAction)
    {
    case TCommandLine::Help:
        std::fputs(Usage, stdout);
        return 0;
    case TCommandLine::Version:
        std::fputs("kirvane " KV_VERSION "\n", stdout);
        return 0;
    case TCommandLine::Mistake:
        std::fprintf(stderr, "kirvane: %s\n%s", line.problem.c_str(), Usage);
        return 2;
    case TCommandLine::Open:
        break;
    }

    // The application sees the program's name alone: every argument has been read above.
    int iAppArgc = 1;
    TKirvaneApplication app(iAppArgc, argv);
    try
    {
        // What the windows share; it outlives them all and stops a sound that still plays.
        TServices services;
        // The windows that others show, entered as each is made.
        TWindowLinks windows;
        // The windows go in the reverse order of their making: the spectrum window first,
        // since the mixer or the up-and-down window may have become its parent.
        TForm1 mainForm(services, windows);
        TChannelForm channelForm;
        services.Prompts().SetChannelDialog(&channelForm);
        TMixerForm mixerForm(services, windows);
        windows.pMixer = &mixerForm;
        TPromptForm promptForm;
        windows.pPrompt = &promptForm;
        TUpDownForm upDownForm(services, windows);
        windows.pUpDown = &upDownForm;
        TSpectrumForm spectrumForm;
        windows.pSpectrum = &spectrumForm;
        QObject::connect(&mainForm, &TForm1::Closed, &app, &QApplication::quit);
        QObject::connect(&mixerForm, &TMixerForm::SlotCleared, &promptForm,
                         &TPromptForm::MarkEmpty);
        mainForm.show();
        // A file given is loaded as Browse would load it.
        if (line.pszFile != nullptr)
        {
            const QString fileName = QString::fromLocal8Bit(line.pszFile);
            RunCommand(&mainForm, [&] { mainForm.BrowseFile(fileName); });
        }
        return QApplication::exec();
    }
    catch (const std::exception& error)
    {
        ShowStandardError(QString::fromStdString(error.what()));
        return 1;
    }
}
