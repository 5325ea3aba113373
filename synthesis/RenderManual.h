#pragma once

#include "base/Progress.h"
#include "signal/Block.h"
#include "sound/SampleBuffer.h"
#include "sound/WaveSound.h"

#include <cstdint>

// The manual delay curve's points: point k stands for the moment k / ManualSegmentCount of the
// source's duration.
constexpr std::int32_t ManualPointCount = 32;
constexpr std::int32_t ManualSegmentCount = ManualPointCount - 1;

// The curve's delay of the right receiver behind the left one, in centimetres, at dFraction of
// the duration (0 <= dFraction < 1), interpolated linearly between the points; the segment
// count is the curve's size - 1.
double ManualDelayAt(const Block& manualDelays, double dFraction);

// The source with its right channel delayed by the curve: the left channel is the first channel
// sample for sample, the right one the second channel (or the first, for a one-channel source)
// read later by the curve's delay. Two channels at the source's rate, only ever scaled down;
// none when no source is loaded. leftBlock and rightBlock receive the scaled signals. The
// frames are spread over iThreads threads (0: one per core) and computed several at once; the
// result is RenderManualReference's, bit for bit.
TSampleBuffer RenderManual(const TWaveSound& source, const Block& manualDelays, Block& leftBlock,
                           Block& rightBlock, const TProgress& progress = {}, int iThreads = 0);

// The same pass frame by frame on the calling thread, kept to check RenderManual against.
TSampleBuffer RenderManualReference(const TWaveSound& source, const Block& manualDelays,
                                    Block& leftBlock, Block& rightBlock,
                                    const TProgress& progress = {});
