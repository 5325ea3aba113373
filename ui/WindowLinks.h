#pragma once

class TMixerForm;
class TPromptForm;
class TSpectrumForm;
class TUpDownForm;

// The secondary windows that other windows show: the main window shows the slot prompt, the
// mixer and the up-and-down window; the mixer and the up-and-down window show the spectrum
// window. main() makes one of these before the windows, hands it to each window that shows
// another, and enters every window here as it makes it, so that the windows are made in
// start-up's fixed order whatever shows what. A window looks another up only when it shows it.
// Owns nothing; it outlives the windows that hold it.
struct TWindowLinks
{
    TPromptForm* pPrompt = nullptr;
    TMixerForm* pMixer = nullptr;
    TUpDownForm* pUpDown = nullptr;
    TSpectrumForm* pSpectrum = nullptr;
};
