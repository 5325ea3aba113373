#pragma once

// The speed of sound that every renderer divides a distance by, in metres per second.
constexpr double SpeedOfSound = 330.0;
