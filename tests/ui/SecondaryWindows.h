#pragma once

// The main window with the four windows it hands over to (mixer, slot prompt, up-and-down
// window, spectrum window), created in start-up's order and reachable through their globals.

#include "UiTestSupport.h"

#include "signal/Block.h"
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
    // Declared first, so destroyed last, with the services that stop a sound still playing.
    std::unique_ptr<TForm1> pMain;
    std::unique_ptr<TMixerForm> pMixer;
    std::unique_ptr<TPromptForm> pPrompt;
    std::unique_ptr<TUpDownForm> pUpDown;
    std::unique_ptr<TSpectrumForm> pSpectrum;

    TWindows()
    {
        pMain = ShowMainWindow();
        pMixer = std::make_unique<TMixerForm>(pMain->Services());
        MixerForm = pMixer.get();
        pPrompt = std::make_unique<TPromptForm>();
        PromptForm = pPrompt.get();
        QObject::connect(pMixer.get(), &TMixerForm::SlotCleared, pPrompt.get(),
                         &TPromptForm::MarkEmpty);
        pUpDown = std::make_unique<TUpDownForm>(pMain->Services());
        UpDownForm = pUpDown.get();
        pSpectrum = std::make_unique<TSpectrumForm>();
        SpectrumForm = pSpectrum.get();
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
