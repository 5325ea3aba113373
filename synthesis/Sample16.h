#pragma once

#include <cstdint>

// A real value at the 16-bit scale as a 16-bit sample: truncated toward zero, values beyond the
// range saturate to -32768..32767 instead of wrapping, and a value that is not a number gives 0.
inline std::int16_t ToSample16(double dValue)
{
    if (dValue >= 32767.0)
        return 32767;
    if (dValue <= -32768.0)
        return -32768;
    if (dValue != dValue)
        return 0;
    return static_cast<std::int16_t>(dValue);
}

// The main window's renderers only scale down: the factor that brings a peak above full scale
// (32767) to it, and 1 for a peak that fits.
inline double ScaleDownToFullScale(double dPeak)
{
    const double dGain = dPeak * (1.0 / 32767);
    return dGain > 1 ? 1 / dGain : 1;
}
