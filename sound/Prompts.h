#pragma once

#include "base/Progress.h"

#include <cstdint>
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
    // A message about a file that the system refused, with the errno of the refusal (0 when
    // the failure was not the system's): by default the text alone, as the windows show it; a
    // front end on a terminal adds the system's reason.
    virtual void ShowFileError(const std::string& text, const std::string& caption, int iError)
    {
        (void)iError;
        ShowError(text, caption);
    }
    // Asks which channel of the file to use and stores 0 (left) or 1 (right) through piChannel.
    // The value it points to on entry is the remembered channel; the dialog offers the other one.
    virtual void AskChannel(const std::string& fileName, int* piChannel) = 0;
    // The samples of fileName do not fit in the memory at hand. A separate call, so that a
    // caller can keep what it had instead of treating the file as unreadable; by default the
    // message ("Not enough memory to load x.wav", "Error").
    virtual void ShowOutOfMemory(const std::string& fileName)
    {
        ShowError("Not enough memory to load " + fileName, "Error");
    }
    // Where a long decoding stands, as a renderer reports it (see TProgress); by default to
    // m_Progress, which the front end sets to its progress display.
    virtual void ShowProgress(std::int32_t iIndex, std::int32_t iTotal)
    {
        if (m_Progress)
            m_Progress(iIndex, iTotal);
    }

    TProgress m_Progress;
};

// Passes every message and question on to another prompts object and notes which kinds went
// by, for a caller that decides afterwards what a load's outcome means.
class TNoticingPrompts : public TSoundPrompts
{
public:
    explicit TNoticingPrompts(TSoundPrompts& target) : m_Target(target) {}

    void ShowError(const std::string& text, const std::string& caption) override
    {
        m_bShown = true;
        m_Target.ShowError(text, caption);
    }
    void ShowFileError(const std::string& text, const std::string& caption, int iError) override
    {
        m_bShown = true;
        m_Target.ShowFileError(text, caption, iError);
    }
    void AskChannel(const std::string& fileName, int* piChannel) override
    {
        m_Target.AskChannel(fileName, piChannel);
    }
    void ShowOutOfMemory(const std::string& fileName) override
    {
        m_bShown = true;
        m_bOutOfMemory = true;
        m_Target.ShowOutOfMemory(fileName);
    }
    void ShowProgress(std::int32_t iIndex, std::int32_t iTotal) override
    {
        m_Target.ShowProgress(iIndex, iTotal);
    }

    bool m_bShown = false;
    bool m_bOutOfMemory = false;

private:
    TSoundPrompts& m_Target;
};
