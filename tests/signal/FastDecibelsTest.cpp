// The spectrum's decibel values in lanes against the double-precision statement, 10 * log10 of
// each bin's power, on every instruction set this processor runs: within the stated bound over
// the whole range of double powers, and a level that bound could move never taken from a lane.
#include "signal/FastDecibels.h"
#include "base/SimdTargets.h"
#include "signal/SonogramLevels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{
// Puts back every instruction set when a test ends, passed or not.
struct TAllTargets
{
    ~TAllTargets() { RestrictSimdTargets(0); }
};

double Statement(double dPower)
{
    return 10 * std::log10(dPower);
}

// The powers where a logarithm goes wrong first: the ends of the double range, the subnormals,
// the neighbours of 1 (0 dB, where only a relative error keeps the value small), whole decades
// (whole multiples of 10 dB), the edges of the lanes' reduction interval, and what 16-bit frames
// give at their loudest and quietest.
std::vector<double> EdgePowers()
{
    const double dMin = std::numeric_limits<double>::min();
    const double dMax = std::numeric_limits<double>::max();
    const double dTiniest = std::numeric_limits<double>::denorm_min();
    return {dTiniest, 2 * dTiniest, dMin / 3, std::nextafter(dMin, 0.0), dMin,
            std::nextafter(dMin, 1.0), std::nextafter(1.0, 0.0), 1.0, std::nextafter(1.0, 2.0),
            1.0 + 1e-9, 1.0 - 1e-9, 10.0, 0.1, 1e15, 1e-15, std::sqrt(0.5), std::sqrt(2.0),
            std::nextafter(std::sqrt(2.0), 0.0),
            // A full-scale frame's loudest bin, and the quietest a transform's rounding leaves.
            (512.0 * 65535.0) * (512.0 * 65535.0), 1e-30, 1e38, std::nextafter(dMax, 0.0), dMax};
}

// Powers spread over the whole double range, every binade with a few mantissas.
std::vector<double> SweptPowers()
{
    std::vector<double> powers;
    for (int iExponent = -1074; iExponent <= 1023; iExponent += 3)
        for (double dMantissa : {1.0, 1.1, 1.37, 1.5, 1.72, 1.9999})
        {
            const double dPower = std::ldexp(dMantissa, iExponent);
            if (dPower > 0.0 && std::isfinite(dPower))
                powers.push_back(dPower);
        }
    return powers;
}

TEST(DecibelLanes, EveryValueIsWithinTheBoundOfTheStatement)
{
    const TAllTargets restore;
    const std::vector<double> cases[] = {EdgePowers(), SweptPowers()};
    for (std::int64_t iTarget : SimdTargets())
    {
        RestrictSimdTargets(iTarget);
        for (const std::vector<double>& powers : cases)
        {
            std::vector<double> decibels(powers.size());
            DecibelsInLanes(powers.data(), decibels.data(), static_cast<int>(powers.size()));
            for (std::size_t i = 0; i < powers.size(); ++i)
                EXPECT_NEAR(decibels[i], Statement(powers[i]), DecibelLaneError)
                    << SimdTargetName(iTarget) << " power " << powers[i];
        }
    }
}

// Counts that are no multiple of any target's lanes go through a last, partly filled group;
// the values beyond the count are left alone.
TEST(DecibelLanes, ALastPartialGroupIsComputedAndNothingPastIt)
{
    const TAllTargets restore;
    const std::vector<double> powers = EdgePowers();
    for (std::int64_t iTarget : SimdTargets())
    {
        RestrictSimdTargets(iTarget);
        for (int iCount : {1, 3, 5, 7, 9, 13, 17})
        {
            std::vector<double> decibels(powers.size(), -7.0);
            DecibelsInLanes(powers.data(), decibels.data(), iCount);
            for (int i = 0; i < iCount; ++i)
                EXPECT_NEAR(decibels[static_cast<std::size_t>(i)],
                            Statement(powers[static_cast<std::size_t>(i)]), DecibelLaneError)
                    << SimdTargetName(iTarget) << " count " << iCount << " at " << i;
            for (std::size_t i = static_cast<std::size_t>(iCount); i < decibels.size(); ++i)
                EXPECT_EQ(decibels[i], -7.0)
                    << SimdTargetName(iTarget) << " count " << iCount << " wrote " << i;
        }
    }
}

// Decibel values right at the edge between two levels, and a hair to either side, as a lane may
// give them (off by up to the bound either way) and as the drawing holds them (rounded to single
// precision): whenever the drawing takes a level from such a value it is the statement's level.
// The pictures' loudest values run from silence pushed 1000 dB down to a double's largest power;
// at 0 dB (the first case) the single-precision rounding is tiny and the lane's error is what
// the margin must cover.
struct TEdgeCase
{
    float fMax; // the picture's loudest value
    int iLevel; // the level whose lower edge is tested
};

TEST(SonogramLevels, AValueAtALevelsEdgeIsNeverGivenTheWrongLevel)
{
    const float fScale = 255.0f / 60.0f;
    const TEdgeCase cases[] = {{56.0f, 17},   {56.0f, 1},      {100.3f, 128},  {143.2f, 254},
                               {143.2f, 255}, {-1000.0f, 200}, {-3200.0f, 40}, {3083.0f, 255},
                               {0.0f, 255},   {60.0f, 255},    {120.17f, 1}};
    const double aLaneErrors[] = {-DecibelLaneError, -DecibelLaneError / 2, 0.0,
                                  DecibelLaneError / 2, DecibelLaneError};
    for (const TEdgeCase& edge : cases)
    {
        const float fOffset = 60.0f - edge.fMax;
        // Where the scaled product reaches the level, found in double, then its neighbours.
        const double dEdge = edge.iLevel / static_cast<double>(fScale) - fOffset;
        int iUnsettled = 0;
        for (double dStep : {-1e-6, -1e-9, -1e-12, 0.0, 1e-12, 1e-9, 1e-6})
        {
            const double dExact = dEdge + dStep * std::max(1.0, std::fabs(dEdge));
            const int iExpected = SpectrumLevel(dExact, fOffset, fScale);
            for (double dLaneError : aLaneErrors)
            {
                const auto fHeld = static_cast<float>(dExact + dLaneError);
                const int iLevel = SpectrumLevelFromRounded(fHeld, fOffset, fScale);
                if (iLevel < 0)
                    ++iUnsettled;
                else
                    EXPECT_EQ(iLevel, iExpected)
                        << "loudest " << edge.fMax << " level " << edge.iLevel << " value "
                        << dExact << " lane error " << dLaneError;
            }
        }
        EXPECT_GT(iUnsettled, 0) << "loudest " << edge.fMax << " level " << edge.iLevel;
        // Half a level away from the edge the held value settles it.
        const double dInside = dEdge + 0.5 / fScale;
        EXPECT_EQ(SpectrumLevelFromRounded(static_cast<float>(dInside), fOffset, fScale),
                  SpectrumLevel(dInside, fOffset, fScale))
            << "loudest " << edge.fMax << " level " << edge.iLevel;
    }
}
} // namespace
