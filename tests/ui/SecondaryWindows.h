#pragma once

// The six windows made and linked as start-up makes them, the main window shown.

#include "UiTestSupport.h"

#include "signal/Block.h"
#include "ui/Channel.h"
#include "ui/Services.h"
#include "ui/WindowLinks.h"
#include "ui/kvMain.h"
#include "ui/kvMixer.h"
#include "ui/kvPrompt.h"
#include "ui/kvSpectr.h"
#include "ui/kvUpDown.h"

#include <QPushButton>
#include <QRadioButton>

#include <functional>
#include <memory>

struct TWindows
{
    // Declared first, so destroyed last: the services stop a sound still playing, and the
    // links outlive the windows that hold them. The windows go in the reverse order of their
    // making, the spectrum window (which may have become a child of another) first.
    TServices services;
    TWindowLinks links;
    std::unique_ptr<TForm1> pMain;
    std::unique_ptr<TChannelForm> pChannel;
    std::unique_ptr<TMixerForm> pMixer;
    std::unique_ptr<TPromptForm> pPrompt;
    std::unique_ptr<TUpDownForm> pUpDown;
    std::unique_ptr<TSpectrumForm> pSpectrum;

    TWindows()
    {
        pMain = std::make_unique<TForm1>(services, links);
        pChannel = std::make_unique<TChannelForm>();
        services.Prompts().SetChannelDialog(pChannel.get());
        pMixer = std::make_unique<TMixerForm>(services, links);
        links.pMixer = pMixer.get();
        pPrompt = std::make_unique<TPromptForm>();
        links.pPrompt = pPrompt.get();
        QObject::connect(pMixer.get(), &TMixerForm::SlotCleared, pPrompt.get(),
                         &TPromptForm::MarkEmpty);
        pUpDown = std::make_unique<TUpDownForm>(services, links);
        links.pUpDown = pUpDown.get();
        pSpectrum = std::make_unique<TSpectrumForm>();
        links.pSpectrum = pSpectrum.get();
        pMain->show();
        if (!QTest::qWaitForWindowExposed(pMain.get()))
            qWarning("the main window was not exposed");
    }
};

// An answer that presses OK in the slot prompt.
inline TModalAnswerer::TAnswer PressOk()
{
    return [](QWidget* pModal)
    {
        auto* pPrompt = qobject_cast<TPromptForm*>(pModal);
        QVERIFY(pPrompt != nullptr);
        Child<QPushButton>(*pPrompt, "OkButton")->click();
    };
}

// A block of iSize values f(i).
inline Block MakeBlock(int iSize, const std::function<double(int)>& f)
{
    Block block(iSize);
    for (int i = 0; i < iSize; ++i)
        block[i] = f(i);
    return block;
}

// The radio button of slot iSlot (0 to 4) of the slot prompt: RadioButton1 to RadioButton5.
inline QRadioButton* SlotButton(const TPromptForm& prompt, int iSlot)
{
    const QByteArray name = "RadioButton" + QByteArray::number(iSlot + 1);
    return Child<QRadioButton>(prompt, name.constData());
}

// The index of the selected radio button of the slot prompt, or -1.
inline int SelectedSlot(const TPromptForm& prompt)
{
    for (int i = 0; i < TPromptForm::SlotCount; ++i)
        if (SlotButton(prompt, i)->isChecked())
            return i;
    return -1;
}
