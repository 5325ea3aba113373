#pragma once

#include "base/Progress.h"
#include "signal/Block.h"
#include "sound/SampleBuffer.h"

#include <cstdint>
#include <string>

// The content of one mixer slot: a stereo result in 16-bit units as doubles, and the settings
// with which it enters the sum. Gain and inversion belong to the slot position and outlive its
// content.
struct TMixable
{
    Block m_Left;
    Block m_Right;
    double m_dGain = 1.0;
    // The right channel enters the sum negated.
    bool m_bInvert = false;

    bool IsEmpty() const { return m_Left.GetSize() == 0; }
};

// The mixer's slots and their sum, without a window: the mixer window keeps one and wires its
// controls to it, kirvane-render's mix command drives it directly.
class TMixer
{
public:
    static constexpr int SlotCount = 5;
    static constexpr int SumIndex = SlotCount;
    // The track bar's range of attenuation positions, in dB.
    static constexpr int MaxPosition = 60;

    // Indexes 0 to 4 are the slots, index 5 the sum; the sum's gain and inversion are unused.
    TMixable Slots[SlotCount + 1];
    // The sum slot holds the sum of the current slots with their current settings.
    bool SumReady = false;
    // The rate of everything in the mixer: the one given with the last AddToSlot.
    std::int32_t MixRate = 0;
    // The threads the sum and the rendering of a slot are spread over; 0: one per core for a
    // long result.
    int Threads = 0;

    // Copies a result into slot iIndex. The rate is taken even when the index is out of range,
    // in which case nothing else happens and the answer is false. An empty result leaves the slot
    // empty. When the copy does not fit in memory, std::bad_alloc leaves the mixer as it was.
    bool AddToSlot(int iIndex, std::int32_t iRate, const Block& left, const Block& right);
    // The same, taking over the result's storage instead of copying it.
    bool AddToSlot(int iIndex, std::int32_t iRate, Block&& left, Block&& right);
    // Empties slot iIndex; its gain and inversion stay.
    void ClearSlot(int iIndex);
    // The track bar moved to iPosition (0 to 60 dB of attenuation).
    void SetGain(int iIndex, int iPosition);
    void SetInvert(int iIndex, bool bInvert);

    // Fills the sum slot from the non-empty slots and marks it ready.
    void ComputeSum();
    // A slot (or with SumIndex the sum as it stands) brought to a peak of 32767; none when it is
    // empty or silent. The slot itself is left as it was.
    TSampleBuffer RenderSlot(int iIndex) const;
    // The sum, computed first unless it is ready, brought to a peak of 32767; none when silent.
    TSampleBuffer RenderSum();
    // The buffer RenderSum would give, for a caller that wants the sum once and the slots no
    // more (the command line): the sum is formed in the storage of the longest slot, so that no
    // second result of that length is held, and every slot is emptied before the buffer is made.
    // The sum slot keeps the sum; it is not marked ready, since the slots are gone. progress
    // hears of the sum's frames as they are formed, on the calling thread, and of the end once
    // the buffer is made. pPeak, when given, receives the sum's peak, as StereoScale gives it.
    TSampleBuffer TakeSum(const TProgress& progress = {}, double* pPeak = nullptr);

private:
    // ComputeSum, into the longest slot's storage when bInPlace; returns the sum's peak as
    // StereoScale gives it. The frames formed go to progress (not its end).
    double FormSum(bool bInPlace, const TProgress& progress = {});
};

// destination[i] += dFactor * source[i] for every index of the source, the product and the sum
// formed in extended precision and stored back as a double.
// Spread over iThreads threads (0: one per core for a long source); the result does not depend
// on it.
void AccumulateScaled(const Block& source, Block& destination, double dFactor, int iThreads = 0);
// Adds a slot into the sum with its gain, the right channel negated when the slot inverts it.
void MixSlotInto(const TMixable& slot, TMixable& sum, int iThreads = 0);
// The two channels scaled so that the larger magnitude becomes 32767, truncated to 16 bits and
// interleaved, at iRate; none when the slot is empty or all zero. Reads the slot only. Spread
// over iThreads threads and SIMD lanes.
TSampleBuffer RenderMixable(const TMixable& slot, std::int32_t iRate, int iThreads = 0);

// One channel of 16-bit samples as a Block of doubles, for a slot; spread over iThreads threads.
Block BlockFromSamples(const std::int16_t* pSamples, std::int32_t iCount, int iThreads = 0);
// Channel iChannel of iFrames interleaved frames of iChannels 16-bit samples as a Block of
// doubles, for a slot; spread over iThreads threads.
Block BlockFromFrames(const std::int16_t* pFrames, std::int32_t iFrames, int iChannels,
                      int iChannel, int iThreads = 0);

// The linear gain of track-bar position iPosition: 10^(-iPosition / 20).
double GainFromPosition(int iPosition);
// The track-bar position that shows gain dGain: -20 log10(dGain), rounded.
int PositionFromGain(double dGain);
// The gain panel's text. Shown for a selected slot it reads "Gain -P dB" (so "Gain -0 dB" at
// the top); after a move of the track bar it shows -P as a number ("Gain 0 dB", "Gain -12 dB").
std::string GainText(int iPosition, bool bFromTrackBar);
// The duration panel's text, "Duration 2,500 sec" with a decimal comma; empty while no rate is
// known.
std::string DurationText(int iFrames, std::int32_t iRate);
