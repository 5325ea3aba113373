// Start-up: the application object, the six forms in their fixed order, the message loop.

#include "ui/Channel.h"
#include "ui/ErrorBox.h"
#include "ui/Services.h"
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
        Form1 = new TForm1(services);
        ChannelForm = new TChannelForm;
        MixerForm = new TMixerForm(services);
        PromptForm = new TPromptForm;
        UpDownForm = new TUpDownForm(services);
        SpectrumForm = new TSpectrumForm;
        QObject::connect(Form1, &TForm1::Closed, &app, &QApplication::quit);
        QObject::connect(MixerForm, &TMixerForm::SlotCleared, PromptForm, &TPromptForm::MarkEmpty);
        Form1->show();
        // An optional file argument is loaded as Browse would load it.
        const QStringList arguments = QApplication::arguments();
        if (arguments.size() > 1)
            RunCommand(Form1, [&] { Form1->BrowseFile(arguments.at(1)); });
        const int iResult = QApplication::exec();
        delete SpectrumForm;
        delete UpDownForm;
        delete PromptForm;
        delete MixerForm;
        delete ChannelForm;
        delete Form1;
        return iResult;
    }
    catch (const std::exception& error)
    {
        ShowStandardError(QString::fromStdString(error.what()));
        return 1;
    }
}
