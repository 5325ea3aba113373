// kirvane-render mix: up to five WAV files in the mixer's slots, each with its attenuation and
// the option to invert its right channel; the sum at full scale.
#include "cli/CliSupport.h"
#include "cli/Commands.h"

#include "signal/Block.h"
#include "sound/WaveReader.h"
#include "synthesis/Mixer.h"

#include <memory>
#include <utility>

namespace
{
struct TMixOptions
{
    TOutputTarget target;
    std::vector<std::string> slots;
};

// One SLOT argument: FILE[:ATTEN_DB[:invert]].
struct TSlotArgument
{
    std::string path;
    int iPosition = 0;
    bool bInvert = false;
};

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A sign, digits and at most one point: what a user means as a number here, whole or not.
bool LooksLikeNumber(const std::string& text)
{
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    bool bDigit = false;
    bool bPoint = false;
    for (; i < text.size(); ++i)
    {
        if (IsDigit(text[i]))
            bDigit = true;
        else if (text[i] == '.' && !bPoint)
            bPoint = true;
        else
            return false;
    }
    return bDigit;
}

// A path may itself hold ':', so the attenuation and "invert" are only taken from the right end
// when they look like what they stand for; anything else stays part of the path.
TSlotArgument ParseSlot(const std::string& text)
{
    TSlotArgument slot;
    std::string rest = text;
    const std::string invertSuffix = ":invert";
    if (rest.size() > invertSuffix.size() &&
        rest.compare(rest.size() - invertSuffix.size(), invertSuffix.size(), invertSuffix) == 0)
    {
        slot.bInvert = true;
        rest.erase(rest.size() - invertSuffix.size());
    }
    const std::size_t iColon = rest.rfind(':');
    if (iColon != std::string::npos && iColon > 0 && LooksLikeNumber(rest.substr(iColon + 1)))
    {
        const std::string number = rest.substr(iColon + 1);
        double dValue = 0;
        const bool bWhole = number.find('.') == std::string::npos && ParseNumber(number, dValue);
        if (!bWhole || dValue < 0 || dValue > TMixer::MaxPosition)
            FailUsage("attenuation '" + number + "' in '" + text +
                      "' is not a whole number of dB from 0 to " +
                      std::to_string(TMixer::MaxPosition));
        slot.iPosition = static_cast<int>(dValue);
        rest.erase(iColon);
    }
    slot.path = rest;
    return slot;
}

void RunMix(const TMixOptions& options)
{
    if (options.slots.size() > static_cast<std::size_t>(TMixer::SlotCount))
        FailUsage("at most " + std::to_string(TMixer::SlotCount) + " slots");
    std::vector<TSlotArgument> slots;
    for (const std::string& text : options.slots)
        slots.push_back(ParseSlot(text));

    TStderrPrompts prompts;
    TMixer mixer;
    for (std::size_t i = 0; i < slots.size(); ++i)
    {
        // The mixer always holds two channels; a one-channel file is heard on both.
        TWaveSound sound;
        if (!LoadTwoChannels(sound, slots[i].path, prompts))
            throw CLI::RuntimeError(ExitFailure);
        Block left = BlockFromSamples(sound.m_pFirst.get(), sound.m_iCount);
        Block right = BlockFromSamples(
            sound.IsStereo() ? sound.m_pSecond.get() : sound.m_pFirst.get(), sound.m_iCount);
        const std::int32_t iRate = sound.m_iRate;
        // The file's samples are not needed once the slot holds them.
        sound.Clear();
        const int iSlot = static_cast<int>(i);
        mixer.AddToSlot(iSlot, iRate, std::move(left), std::move(right));
        mixer.SetGain(iSlot, slots[i].iPosition);
        mixer.SetInvert(iSlot, slots[i].bInvert);
    }
    DeliverResult(mixer.TakeSum(), options.target, prompts);
}
} // namespace

void AddMixCommand(CLI::App& app)
{
    const auto options = std::make_shared<TMixOptions>();
    CLI::App* command = app.add_subcommand(
        "mix", "The mixer: up to five WAV files summed with their gains and brought to full "
               "scale (two channels, at the rate of the last slot)");
    AddOutputOptions(*command, options->target);
    command->get_option("OUT")->required();
    command
        ->add_option("SLOT", options->slots,
                     "FILE.wav[:ATTEN_DB[:invert]], in slot order: attenuation 0 to 60 dB "
                     "(default 0); invert negates the slot's right channel in the sum")
        ->required()
        ->type_name("FILE[:ATTEN[:invert]]");

    command->callback([options] { RunMix(*options); });
}
