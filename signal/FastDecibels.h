#pragma once

// Decibel values of a power spectrum computed in SIMD lanes, with the instruction set the
// processor offers (chosen at run time). They are not bit for bit what 10 * std::log10 gives:
// each lies within DecibelLaneError of it, so a caller that needs the exact value of a few of
// them knows which ones could differ and computes those again.

// How far a lane's value may lie from 10 * std::log10 of the same power in double. Both
// logarithms are within a few units in the last place of the true one (the lane logarithm within
// 4, the library's within 2, and each multiplication adds half of one), so for any positive
// finite double power (whose decibel value lies within 3300 of zero) they differ by less than
// 1e-11 dB; adding an offset of up to a few thousand decibels afterwards rounds each by less than
// 1e-12. The bound holds a hundred times that.
inline constexpr double DecibelLaneError = 1e-9;

// pDecibels[k] = 10 log10(pPower[k]) for k < iCount, within DecibelLaneError. A power that is
// not positive, or not finite, gives a value without meaning.
void DecibelsInLanes(const double* pPower, double* pDecibels, int iCount);

// The instruction sets the lanes run on: base/SimdTargets.h.
