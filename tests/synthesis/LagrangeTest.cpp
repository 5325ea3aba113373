#include "synthesis/Lagrange.h"

#include "SynthesisFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// The interpolating polynomial through the 25 nodes around x written as the sum of Lagrange
// basis polynomials, each a plain product: slow and obviously right. Nodes outside the source
// count as silence.
double SlowLagrange(const std::vector<std::int16_t>& samples, double x)
{
    const int n = static_cast<int>(x + 0.5);
    const double t = x - n + 12;
    double dSum = 0.0;
    for (int j = 0; j < 25; ++j)
    {
        const int i = n - 12 + j;
        if (i < 0 || i >= static_cast<int>(samples.size()))
            continue;
        double dBasis = 1.0;
        for (int k = 0; k < 25; ++k)
            if (k != j)
                dBasis *= (t - k) / (j - k);
        dSum += samples[static_cast<std::size_t>(i)] * dBasis;
    }
    return dSum;
}

class ReadFractionalTest : public ::testing::Test
{
protected:
    LagrangeWeights weights;
    std::vector<std::int16_t> noise = NoiseSamples(200, 30000);

    double Read(const std::vector<std::int16_t>& samples, double x) const
    {
        return ReadFractional(weights, samples.data(), static_cast<std::int32_t>(samples.size()),
                              x);
    }
};

TEST_F(ReadFractionalTest, WeightsAreTheAlternatingBarycentricWeights)
{
    double dFactorial24 = 1.0;
    for (int k = 2; k <= 24; ++k)
        dFactorial24 *= k;
    EXPECT_DOUBLE_EQ(weights.w[0], 1.0 / dFactorial24);
    EXPECT_DOUBLE_EQ(weights.w[24], 1.0 / dFactorial24);
    // w[12] = 1 / (12! 12!), the largest magnitude, with the sign of (-1)^12.
    EXPECT_DOUBLE_EQ(weights.w[12], 1.0 / (479001600.0 * 479001600.0));
    for (int j = 0; j < 25; ++j)
        EXPECT_EQ(weights.w[j] > 0, j % 2 == 0) << "node " << j;
}

// Positions within a ten-thousandth of a whole sample return it untouched.
TEST_F(ReadFractionalTest, NearWholePositionsReturnTheSampleExactly)
{
    for (double x : {7.0, 7.00009, 6.99991, 0.0, 0.00005, 199.0})
    {
        const auto n = static_cast<std::size_t>(std::lround(x));
        EXPECT_EQ(Read(noise, x), static_cast<double>(noise[n])) << "x = " << x;
    }
}

TEST_F(ReadFractionalTest, FractionalPositionsFollowTheInterpolatingPolynomial)
{
    // 7.0002 is just past the shortcut; 2.5 and 196.7 lean on silence beyond the ends.
    for (double x : {7.0002, 7.5, 100.25, 100.75, 2.5, 0.3, -0.7, -5.2, 196.7, 205.3})
    {
        const double dExpected = SlowLagrange(noise, x);
        EXPECT_NEAR(Read(noise, x), dExpected, 1e-7 * 30000) << "x = " << x;
    }
    EXPECT_NE(Read(noise, 7.0002), static_cast<double>(noise[7]));
}

// Every node is outside the source at and beyond these positions; whole positions outside
// the source are silent too.
TEST_F(ReadFractionalTest, PositionsOutsideTheSourceAreSilent)
{
    const double dCount = static_cast<double>(noise.size());
    for (double x :
         {-3.0, -1.0, dCount, dCount + 4.0, -13.5, -13.6, -40.25, dCount + 11.5, dCount + 11.7,
          dCount + 1000.5, 1e15, -1e15, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(Read(noise, x), 0.0) << "x = " << x;

    // Just inside those limits one node still reaches the source.
    EXPECT_NE(Read(noise, -13.4), 0.0);
    EXPECT_NE(Read(noise, dCount + 11.4), 0.0);
}

TEST_F(ReadFractionalTest, ConstantsAndRampsAreReproducedFarFromTheEnds)
{
    const std::vector<std::int16_t> constant(200, 12345);
    std::vector<std::int16_t> ramp(200);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<std::int16_t>(150 * static_cast<int>(i) - 15000);

    for (double x : {50.5, 57.77, 99.999, 100.0002, 120.3, 137.45})
    {
        EXPECT_NEAR(Read(constant, x), 12345.0, 1e-6) << "x = " << x;
        EXPECT_NEAR(Read(ramp, x), 150 * x - 15000, 1e-6) << "x = " << x;
    }
}

TEST_F(ReadFractionalTest, AnEmptySourceIsSilentEverywhere)
{
    for (double x : {0.0, 0.5, -0.5, 3.3})
        EXPECT_EQ(ReadFractional(weights, nullptr, 0, x), 0.0) << "x = " << x;
}
} // namespace
