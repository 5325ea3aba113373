#pragma once

#include "signal/Block.h"
#include "sound/SampleBuffer.h"
#include "sound/WaveSound.h"
#include "synthesis/Progress.h"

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
// any rendered value (0 if none).
double RenderUpDown(const TWaveSound& source, const Block& curve, double dDiffCm, Block& upDownLeft,
                    Block& upDownRight, const TProgress& progress = {});

// Scales the rendered Blocks in place so that dPeak becomes 32767 and packs them into a buffer of
// one or two channels at the source's rate; none for an empty or silent result (dPeak 0). Call
// once per RenderUpDown.
TSampleBuffer PackUpDown(const TWaveSound& source, Block& upDownLeft, Block& upDownRight,
                         double dPeak);
