#pragma once

#include "base/Progress.h"
#include "signal/Block.h"
#include "sound/SampleBuffer.h"
#include "sound/WaveSound.h"

#include <cstdint>

// The level curve's points: point k stands for the moment k / UpDownPointCount of the output.
constexpr std::int32_t UpDownPointCount = 16;
// The level every point of a new curve starts at.
constexpr double UpDownInitialLevel = 0.5;

// The curve's level at dFraction of the output's duration: linear between points, the first
// point before the start, the last point from (size - 1) / size to the end.
double UpDownLevelAt(const Block& curve, double dFraction);

// Mixes each channel of the source with a copy of itself that arrives dDiffCm of sound path
// later, the copy's weight following the curve. Fills upDownLeft (and upDownRight for a
// two-channel source, otherwise it is emptied) unscaled and returns the largest magnitude of
// any rendered value (0 if none). The samples are spread over iThreads threads (0: one per
// core) and computed several at once; the result is RenderUpDownReference's, bit for bit.
double RenderUpDown(const TWaveSound& source, const Block& curve, double dDiffCm, Block& upDownLeft,
                    Block& upDownRight, const TProgress& progress = {}, int iThreads = 0);

// Scales the rendered Blocks in place so that dPeak becomes 32767 and packs them into a buffer of
// one or two channels at the source's rate; none for an empty or silent result (dPeak 0). Call
// once per RenderUpDown. Spread over iThreads threads like the rendering.
TSampleBuffer PackUpDown(const TWaveSound& source, Block& upDownLeft, Block& upDownRight,
                         double dPeak, int iThreads = 0);

// The same rendering and packing sample by sample on the calling thread, kept to check the two
// above against.
double RenderUpDownReference(const TWaveSound& source, const Block& curve, double dDiffCm,
                             Block& upDownLeft, Block& upDownRight, const TProgress& progress = {});
TSampleBuffer PackUpDownReference(const TWaveSound& source, Block& upDownLeft, Block& upDownRight,
                                  double dPeak);

// How many output samples an up-and-down pass over iCount source samples gives for a lag of
// dLag seconds: one fewer than the source when the lag is zero or negative and two fewer when it
// is positive, never below 0, so that every output index also reads the source sample there.
std::int32_t UpDownOutputCount(std::int32_t iCount, double dLag);
