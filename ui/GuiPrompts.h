#pragma once

#include "sound/Prompts.h"

#include <memory>

class TChannelForm;

// The sound reader's questions answered by the desktop: a message box for errors and the
// channel dialog for the channel of a two-channel file. The dialog is the one main() makes at
// start-up and hands over; a set-up that hands none (a window tested on its own) gets one of
// its own at the first question.
class TGuiPrompts : public TSoundPrompts
{
public:
    TGuiPrompts();
    ~TGuiPrompts() override;

    // The dialog that asks for the channel; not owned, it outlives these prompts' questions.
    void SetChannelDialog(TChannelForm* pDialog) { m_pChannelDialog = pDialog; }

    void ShowError(const std::string& text, const std::string& caption) override;
    void AskChannel(const std::string& fileName, int* piChannel) override;

private:
    TChannelForm* m_pChannelDialog = nullptr;
    std::unique_ptr<TChannelForm> m_pOwnChannelDialog;
};
