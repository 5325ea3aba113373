/*
 * Writes sound messages to stderr, file errors going through the plain error path, and answers
 * channel questions from a stored number.
 */
#include "sound/StderrPrompts.h"

#include <cstring>
#include <iostream>

void TStderrPrompts::ShowError(const std::string& text, const std::string& caption)
{
    m_bShown = true;
    std::cerr << caption << ": " << text << '\n';
}

void TStderrPrompts::ShowFileError(const std::string& text, const std::string& caption, int iError)
{
    // With iError 0 there is no system reason to append.
    ShowError(iError != 0 ? text + ": " + std::strerror(iError) : text, caption);
}

void TStderrPrompts::AskChannel(const std::string& fileName, int* piChannel)
{
    (void)fileName;
    if (piChannel)
        *piChannel = m_iChannel;
}
