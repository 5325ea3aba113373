// kirvane-render mix: up to five WAV files in the mixer's slots, each with its attenuation and
// the option to invert its right channel; the sum at full scale.
#include "cli/CliSupport.h"
#include "cli/Commands.h"

#include "signal/Block.h"
#include "sound/WaveReader.h"
#include "synthesis/InPieces.h"
#include "synthesis/Mixer.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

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

bool IsPlainNumber(const std::string& text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsFile(const std::string& path)
{
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// A path may itself hold ':', so the settings are only split off the right end when the whole
// text is not a file. What follows the last ':' is then the attenuation, a plain whole number
// of dB from 0 to 60; when it is not, but the text before it is a file or it starts like a
// number ("1e1", "-3", "7.5"), the slot is a usage error; otherwise the whole text is the path.
TSlotArgument ParseSlot(const std::string& text)
{
    const std::string form = "FILE.wav[:ATTEN_DB[:invert]]";
    if (text.empty())
        FailUsage("a SLOT is empty; give " + form);
    TSlotArgument slot;
    slot.path = text;
    if (IsFile(text))
        return slot;

    std::string rest = text;
    const std::string invertSuffix = ":invert";
    bool bInvert = false;
    if (rest.size() > invertSuffix.size() &&
        rest.compare(rest.size() - invertSuffix.size(), invertSuffix.size(), invertSuffix) == 0)
    {
        bInvert = true;
        rest.erase(rest.size() - invertSuffix.size());
    }
    const std::size_t iColon = rest.rfind(':');
    if (iColon == std::string::npos || (bInvert && IsFile(rest)))
    {
        slot.path = rest;
        slot.bInvert = bInvert;
        return slot;
    }
    const std::string path = rest.substr(0, iColon);
    const std::string number = rest.substr(iColon + 1);
    const auto ItsRange = [&]
    {
        return "attenuation '" + number + "' in '" + text +
               "' is not a whole number of dB from 0 to " + std::to_string(TMixer::MaxPosition);
    };
    if (IsPlainNumber(number))
    {
        // Leading zeros aside, more digits than the range has is out of it.
        const std::size_t iFirst = std::min(number.find_first_not_of('0'), number.size());
        const std::string digits = number.substr(iFirst);
        if (digits.size() > 2 || (digits.empty() ? 0 : std::stoi(digits)) > TMixer::MaxPosition)
            FailUsage(ItsRange());
        if (path.empty())
            FailUsage("a SLOT names no file; give " + form);
        slot.path = path;
        slot.iPosition = digits.empty() ? 0 : std::stoi(digits);
        slot.bInvert = bInvert;
        return slot;
    }
    const bool bLooksNumeric =
        !number.empty() && (std::isdigit(static_cast<unsigned char>(number[0])) != 0 ||
                            number[0] == '+' || number[0] == '-' || number[0] == '.');
    if (IsFile(path) || bLooksNumeric)
        FailUsage(ItsRange());
    // No setting follows: the path holds a ':' of its own.
    slot.path = bInvert ? rest : text;
    slot.bInvert = bInvert;
    return slot;
}

void RunMix(TMixOptions& options)
{
    SettleOutput(options.target);
    if (options.slots.size() > static_cast<std::size_t>(TMixer::SlotCount))
        FailUsage("at most " + std::to_string(TMixer::SlotCount) + " slots");
    std::vector<TSlotArgument> slots;
    for (const std::string& text : options.slots)
        slots.push_back(ParseSlot(text));
    // Standard input can be read once.
    if (std::count_if(slots.begin(), slots.end(),
                      [](const TSlotArgument& slot) { return slot.path == "-"; }) > 1)
        FailUsage("only one SLOT may read standard input (-)");

    TCliPrompts prompts;
    // Each slot holds the 16-bit samples it was read as; the sum is formed from them piece by
    // piece, once for its peak and once to pack, as the mixer forms it from its Blocks.
    struct TLoadedSlot
    {
        std::unique_ptr<std::int16_t[]> pFrames;
        TWaveSound sound;
    };
    std::vector<TLoadedSlot> loaded(slots.size());
    std::vector<TSampleSlot> sampleSlots(slots.size());
    std::int32_t iRate = 0;
    for (std::size_t i = 0; i < slots.size(); ++i)
    {
        // The mixer always holds two channels; a one-channel file is heard on both.
        const TSourceFile source(slots[i].path);
        // A 16-bit WAV file of one or two channels is read in one pass as its frames; any other
        // file channel by channel.
        std::int32_t iValues = 0;
        int iChannels = 0;
        TLoadedSlot& slot = loaded[i];
        TSampleSlot& samples = sampleSlots[i];
        slot.pFrames = ReadWaveFrames(source.Path(), iValues, iChannels, iRate);
        if (slot.pFrames)
        {
            samples.iFrames = iValues / iChannels;
            samples.left = {slot.pFrames.get(), iChannels};
            samples.right = {slot.pFrames.get() + (iChannels - 1), iChannels};
        }
        else
        {
            LoadSourceOrFail(slot.sound, source, prompts);
            iRate = slot.sound.m_iRate;
            const TWaveSound& sound = slot.sound;
            samples.iFrames = sound.m_iCount;
            samples.left = {sound.m_pFirst.get(), 1};
            samples.right = {sound.IsStereo() ? sound.m_pSecond.get() : sound.m_pFirst.get(), 1};
        }
        samples.dGain = GainFromPosition(slots[i].iPosition);
        samples.bInvert = slots[i].bInvert;
    }
    double dPeak = 0.0;
    const TSampleBuffer sum = MemoryStep("sum the slots",
                                         [&]
                                         {
                                             const TProgress progress = MakeProgressBar("mix");
                                             dPeak = MixPeakInPieces(sampleSlots, progress);
                                             TSampleBuffer buffer =
                                                 PackMixInPieces(sampleSlots, iRate, dPeak);
                                             ReportProgressEnd(progress, MixFrames(sampleSlots));
                                             return buffer;
                                         });
    // The formats that keep more than 16 bits take the sum brought to full scale.
    TResultValues values;
    if (WritesValues(options.target) && sum)
        values.fnValues = MixValuePieces(sampleSlots, dPeak > 0 ? 32767.0 / dPeak : 1.0);
    // The mixer gives no sum for silence, and neither does the command.
    DeliverResult(sum, options.target, prompts, slRefuse, values);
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
                     "(default 0); invert negates the slot's right channel in the sum; FILE - "
                     "reads standard input (one slot at most)")
        ->required()
        ->type_name("FILE[:ATTEN[:invert]]");

    command->callback([options] { RunMix(*options); });
}
