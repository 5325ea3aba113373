#pragma once

#include "sound/Prompts.h"

#include <string>

// The reader's and writer's messages as "<caption>: <text>" lines on stderr, for programs with
// no window, a refusal of the system's followed by its reason ("Can not create x.wav: Permission
// denied"); a question about the channel is answered with the channel given at construction.
class TStderrPrompts : public TSoundPrompts
{
public:
    explicit TStderrPrompts(int iChannel = 0) : m_iChannel(iChannel) {}

    void ShowError(const std::string& text, const std::string& caption) override;
    // The text and the system's reason, through ShowError.
    void ShowFileError(const std::string& text, const std::string& caption, int iError) override;
    void AskChannel(const std::string& fileName, int* piChannel) override;

    // Whether any message has been shown, so that a caller does not add a second one.
    bool m_bShown = false;

private:
    int m_iChannel;
};
