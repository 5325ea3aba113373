// Start-up: the application object, the forms in their fixed order, the message loop.

#include "ui/Channel.h"
#include "ui/ErrorBox.h"
#include "ui/kvMain.h"

#include <QStringList>

#include <exception>

int main(int argc, char** argv)
{
    TKirvaneApplication app(argc, argv);
    try
    {
        Form1 = new TForm1;
        ChannelForm = new TChannelForm;
        QObject::connect(Form1, &TForm1::Closed, &app, &QApplication::quit);
        Form1->show();
        // An optional file argument is loaded as Browse would load it.
        const QStringList arguments = QApplication::arguments();
        if (arguments.size() > 1)
            RunCommand(Form1, [&] { Form1->BrowseFile(arguments.at(1)); });
        const int iResult = QApplication::exec();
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
