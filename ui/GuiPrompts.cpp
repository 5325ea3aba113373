#include "ui/GuiPrompts.h"

#include "ui/Channel.h"
#include "ui/ErrorBox.h"

#include <QMessageBox>

void TGuiPrompts::ShowError(const std::string& text, const std::string& caption)
{
    ShowBoxWhenFree(
        [text, caption]
        {
            QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(caption),
                            QString::fromStdString(text), QMessageBox::Ok);
            box.exec();
        });
}

void TGuiPrompts::AskChannel(const std::string& fileName, int* piChannel)
{
    if (ChannelForm == nullptr)
        ChannelForm = new TChannelForm;
    ChannelForm->AskChannel(fileName, piChannel);
}
