#include "sound/StderrPrompts.h"

#include <iostream>

void TStderrPrompts::ShowError(const std::string& text, const std::string& caption)
{
    m_bShown = true;
    std::cerr << caption << ": " << text << '\n';
}

void TStderrPrompts::AskChannel(const std::string& fileName, int* piChannel)
{
    (void)fileName;
    if (piChannel)
        *piChannel = m_iChannel;
}
