#pragma once

// The speed of sound that every renderer divides a distance by, in metres per second.
constexpr double SpeedOfSound = 330.0;

// The renderers compute in metres; the pages' distances (the receivers' base, the smallest
// distance for fading, the path differences of the delay curves) are in centimetres.
constexpr double CentimetresPerMetre = 100.0;
constexpr double MetresPerCentimetre = 0.01;
