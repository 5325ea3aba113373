#pragma once

#include <string>

// How the sound reader and writer talk to the user: a modal error message, and the question
// which channel of a two-channel file to take. The GUI answers with message boxes and the
// channel dialog; the command line with stderr and its --channel option; tests with a script.
class TSoundPrompts
{
public:
    virtual ~TSoundPrompts() = default;

    // A modal message with an OK button, for example ("Can not load x.wav", "Error").
    virtual void ShowError(const std::string& text, const std::string& caption) = 0;
    // Asks which channel of the file to use and stores 0 (left) or 1 (right) through piChannel.
    // The value it points to on entry is the remembered channel; the dialog offers the other one.
    virtual void AskChannel(const std::string& fileName, int* piChannel) = 0;
};
