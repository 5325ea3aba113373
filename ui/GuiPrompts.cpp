/*
 * Passes errors through the box queue, where a TBoxHold delays them, but puts channel questions
 * straight to the dialog.
 */
#include "ui/GuiPrompts.h"

#include "ui/Channel.h"
#include "ui/ErrorBox.h"

#include <QMessageBox>

TGuiPrompts::TGuiPrompts() = default;

// Defined here because deleting the owned dialog needs TChannelForm's full type.
TGuiPrompts::~TGuiPrompts() = default;

void TGuiPrompts::ShowError(const std::string& text, const std::string& caption)
{
    // Captured by value, since a held box opens after this call has returned.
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
    if (m_pChannelDialog == nullptr)
    {
        // Made once, then reused for later questions.
        m_pOwnChannelDialog = std::make_unique<TChannelForm>();
        m_pChannelDialog = m_pOwnChannelDialog.get();
    }
    m_pChannelDialog->AskChannel(fileName, piChannel);
}
