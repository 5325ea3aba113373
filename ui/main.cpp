// Start-up: the application object, the six windows in their fixed order, the message loop.

#include "ui/Channel.h"
#include "ui/ErrorBox.h"
#include "ui/Services.h"
#include "ui/WindowLinks.h"
#include "ui/kvMain.h"
#include "ui/kvMixer.h"
#include "ui/kvPrompt.h"
#include "ui/kvSpectr.h"
#include "ui/kvUpDown.h"

#include <QStringList>

#include <exception>

int main(int argc, char** argv)
{
    TKirvaneApplication app(argc, argv);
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
        // An optional file argument is loaded as Browse would load it.
        const QStringList arguments = QApplication::arguments();
        if (arguments.size() > 1)
            RunCommand(&mainForm, [&] { mainForm.BrowseFile(arguments.at(1)); });
        return QApplication::exec();
    }
    catch (const std::exception& error)
    {
        ShowStandardError(QString::fromStdString(error.what()));
        return 1;
    }
}
