#pragma once

#include <cmath>

// The directional pattern of a receiver: a cardioid, 1 on its axis, 0.5 at right angles and 0
// straight behind. The renderer weights what a receiver reads with it, and the Motion view
// draws the left receiver's pattern with it, so both show the same receiver.

// The gain for a sound arriving dTheta radians off the receiver's axis.
inline double CardioidGainOff(double dTheta)
{
    return (std::cos(dTheta) + 1) * 0.5;
}

// The gain of a receiver whose axis points at dAxis (radians from +x), for a source at
// (dX, dY) relative to the receiver. A source exactly on the receiver has no direction; it is
// taken as on axis.
inline double CardioidGain(double dX, double dY, double dAxis)
{
    if (dX == 0.0 && dY == 0.0)
        return 1.0;
    return CardioidGainOff(std::atan2(dY, dX) - dAxis);
}
