#pragma once

#include "signal/FastDecibels.h"

#include <algorithm>
#include <cmath>

// How the spectrum picture turns a decibel value into a brightness, given the picture's offset
// (60 dB less its loudest value) and scale (255 levels for 60 dB), both in single precision as
// the picture computes them; and how the drawing tells, from a value it holds only approximately,
// whether that brightness is settled or the value must be computed again.

// Brightness from a decibel value's scaled distance above the floor: 0 at or below it, 255 at
// the loudest bin (or 254, when the single-precision maximum rounded above it). The limit at 255
// only guards the neighbouring colour bytes; the scale never reaches past it.
inline int SpectrumLevelOfProduct(double dProduct)
{
    if (!(dProduct > 0.0))
        return 0;
    return std::min(static_cast<int>(dProduct), 255);
}

inline int SpectrumLevel(double dValue, float fOffset, float fScale)
{
    return SpectrumLevelOfProduct((dValue + fOffset) * fScale);
}

// The level of a decibel value known only as fValue, the single-precision rounding of a lane
// value within DecibelLaneError of it, when that settles it; -1 when it does not. The value is
// within |fValue| * 2^-24 + DecibelLaneError of fValue, which moves the scaled product by at most
// that times the scale (the margin allows twice the rounding); the sum's and the product's own
// roundings move it by less than 1e-9 while the value and the offset stay below 1e5 (a decibel
// value of a double's power is below 3300). The level only grows with the product, so equal
// levels at either end of the margin are the value's own.
inline int SpectrumLevelFromRounded(float fValue, float fOffset, float fScale)
{
    const double dValue = fValue;
    if (!(std::fabs(dValue) < 1e5 && std::fabs(fOffset) < 1e5f))
        return -1;
    const double dProduct = (dValue + fOffset) * fScale;
    const double dMargin = (std::fabs(dValue) * 0x1p-23 + DecibelLaneError) * fScale + 1e-9;
    const int iLow = SpectrumLevelOfProduct(dProduct - dMargin);
    return SpectrumLevelOfProduct(dProduct + dMargin) == iLow ? iLow : -1;
}
