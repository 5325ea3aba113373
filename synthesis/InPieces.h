#pragma once

// The command line's passes in pieces: each gives the 16-bit result the whole-length pass gives,
// bit for bit, and the values that pass leaves in its Blocks of doubles, but renders a few
// thousand frames at a time into buffers of its own, so that a caller holds no more than the
// source and the result. Where the result's scale needs the peak of every value first, the
// values are rendered twice: once for the peak, once to pack. The values come as pieces for
// WriteWideWave, computed again each time they are asked for; the source (and the mixer's
// samples) must outlive them.

#include "base/Progress.h"
#include "signal/Block.h"
#include "sound/SampleBuffer.h"
#include "sound/SoundFile.h"
#include "sound/WaveSound.h"
#include "synthesis/RenderRouted.h"

#include <cstdint>
#include <vector>

// The routed pass: RenderRoutedSamples' buffer, with the scale its values carry in dScale (the
// Blocks of RenderRouted hold each frame's value times it).
TSampleBuffer RenderRoutedInPieces(const TWaveSound& source, const TRouteSettings& route,
                                   const TRoutedSettings& settings, Block& manualDelays,
                                   double& dScale, const TProgress& progress = {},
                                   int iThreads = 0);
// The two channels RenderRouted leaves in its Blocks, for the dScale the pass above gave.
TValuePieces RoutedValuePieces(const TWaveSound& source, const TRouteSettings& route,
                               const TRoutedSettings& settings, double dScale, int iThreads = 0);

// The manual pass: RenderManual's buffer, and in dScale the scale its Blocks carry. The curve
// has at least two points.
TSampleBuffer RenderManualInPieces(const TWaveSound& source, const Block& manualDelays,
                                   double& dScale, const TProgress& progress = {},
                                   int iThreads = 0);
TValuePieces ManualValuePieces(const TWaveSound& source, const Block& manualDelays, double dScale,
                               int iThreads = 0);

// The up-and-down pass: RenderUpDown's peak, without keeping a value, and PackUpDown's buffer
// for it; the values PackUpDown leaves in the Blocks (one or two channels, as the source has).
// The curve has at least two points.
double UpDownPeakInPieces(const TWaveSound& source, const Block& curve, double dDiffCm,
                          const TProgress& progress = {}, int iThreads = 0);
TSampleBuffer PackUpDownInPieces(const TWaveSound& source, const Block& curve, double dDiffCm,
                                 double dPeak, int iThreads = 0);
TValuePieces UpDownValuePieces(const TWaveSound& source, const Block& curve, double dDiffCm,
                               double dPeak, int iThreads = 0);

// One channel of 16-bit samples as it enters the mixer's sum: sample i at pSamples[i * iStride].
struct TSampleChannel
{
    const std::int16_t* pSamples = nullptr;
    std::int32_t iStride = 1;
};

// A mixer slot held as the 16-bit samples it was made from (TMixer::AddToSlot takes them as
// Blocks of the same values), with the slot's gain and inversion.
struct TSampleSlot
{
    TSampleChannel left;
    TSampleChannel right;
    std::int32_t iFrames = 0;
    double dGain = 1.0;
    bool bInvert = false;
};

// The mixer's sum of such slots, in slot order, as TMixer::TakeSum forms it: its peak (the sum
// formed once and dropped piece by piece), TakeSum's buffer for that peak at iRate, and the sum's
// values times dFactor. Empty slots are skipped.
double MixPeakInPieces(const std::vector<TSampleSlot>& slots, const TProgress& progress = {},
                       int iThreads = 0);
TSampleBuffer PackMixInPieces(const std::vector<TSampleSlot>& slots, std::int32_t iRate,
                              double dPeak, int iThreads = 0);
TValuePieces MixValuePieces(const std::vector<TSampleSlot>& slots, double dFactor,
                            int iThreads = 0);
// The frames of the sum: the longest slot's.
std::int32_t MixFrames(const std::vector<TSampleSlot>& slots);
