#pragma once

#include "sound/Prompts.h"

// The sound reader's questions answered by the desktop: a message box for errors and the
// channel dialog for the channel of a two-channel file.
class TGuiPrompts : public TSoundPrompts
{
public:
    void ShowError(const std::string& text, const std::string& caption) override;
    void AskChannel(const std::string& fileName, int* piChannel) override;
};
