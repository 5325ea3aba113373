#pragma once

#include "sound/Prompts.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// A loaded source sound: one or two channels of signed 16-bit samples of equal length and
// their rate. The sound owns its channel arrays; renderers read them directly.
class TWaveSound
{
public:
    std::unique_ptr<std::int16_t[]> m_pFirst;
    std::unique_ptr<std::int16_t[]> m_pSecond;
    std::int32_t m_iCount = 0;
    std::int32_t m_iRate = 0;
    // -1 nothing chosen; 0 the left (or only) channel; 1 the right channel, or both loaded.
    std::int32_t m_iChannel = -1;

    TWaveSound() { Clear(); }
    TWaveSound(const TWaveSound&) = delete;
    TWaveSound& operator=(const TWaveSound&) = delete;

    // Releases both channels; the rate keeps its value.
    void Clear();
    // Exchanges everything with other: how a window puts a sound loaded beside its own in place.
    void Swap(TWaveSound& other) noexcept;
    bool IsStereo() const { return m_pSecond != nullptr; }
    // " [LR]", " [R]" or " [L]", for the window caption.
    const char* ChannelTag() const;
};

// The sound's samples in one array, as the spectrum analyses them: its one channel taken from it,
// or its two interleaved frame by frame into a new array; iValues receives their count. None,
// with the sound as it was, when two channels hold more frames than such an array can count.
// Throws std::bad_alloc when the new array does not fit in memory.
std::unique_ptr<std::int16_t[]> TakeInterleaved(TWaveSound& sound, std::int32_t& iValues);

// The channel the reader last took, shared by every caller for the whole run; 0 at start.
// Atomic, since sounds may load on several threads at once (a batch's scenes side by side);
// each read then goes on with the channel it took itself, not with this.
extern std::atomic<std::int32_t> LastChannel;

// The channel a read of a file of iChannels channels takes, settled into iChannel and kept in
// LastChannel: iChannel < 0 takes the only channel, or asks through prompts when there are two
// (offering the last one taken); 0 or more names the channel, which the file must have. False,
// with nothing kept, when it has not.
bool TakeChannel(const std::string& fileName, int iChannels, std::int32_t& iChannel,
                 TSoundPrompts& prompts);
