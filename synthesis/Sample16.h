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
