// The SIMD kernels against the scalar code, bit for bit, on every instruction set this processor
// runs: the reader at whole and nearly whole positions, at the ends of the source and beyond, in
// groups of lanes that read consecutive samples, scattered ones and a mixture of both; and the
// scaling to 16 bits; and the routed frames on the linear pieces of a route.
#include "synthesis/FastKernels.h"
#include "base/SimdTargets.h"
#include "synthesis/Sample16.h"

#include "SynthesisFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
// Lifts a restriction to one instruction set when the test ends, however it ends.
struct TAllTargets
{
    ~TAllTargets() { RestrictSimdTargets(0); }
};

// Positions that sit on the reader's thresholds, for a source of iCount samples.
std::vector<double> Thresholds(std::int32_t iCount)
{
    const double dInf = std::numeric_limits<double>::infinity();
    std::vector<double> x = {-13.5,
                             std::nextafter(-13.5, 0.0),
                             -13.0,
                             -12.5,
                             -1.0,
                             -0.7,
                             -0.5,
                             -0.0,
                             0.0,
                             0.00009,
                             0.0001,
                             2.5,
                             7.0,
                             7.00009,
                             7.0002,
                             6.99991,
                             iCount - 1.0,
                             iCount - 0.5,
                             static_cast<double>(iCount),
                             iCount + 11.5,
                             std::nextafter(iCount + 11.5, 0.0),
                             1e300,
                             -1e300,
                             dInf,
                             -dInf,
                             std::numeric_limits<double>::quiet_NaN()};
    return x;
}

struct ReaderCase
{
    const char* pszName;
    std::int32_t iCount;
    // The positions read, made from the count.
    std::vector<double> (*positions)(std::int32_t iCount);
};

void PrintTo(const ReaderCase& c, std::ostream* pOut)
{
    *pOut << c.pszName << ", " << c.iCount << " samples";
}

// From before the start to past the end in steps that are not a fraction of a sample.
std::vector<double> Sweep(std::int32_t iCount)
{
    std::vector<double> x;
    for (double d = -16; d < iCount + 15; d += 0.037)
        x.push_back(d);
    return x;
}

// Runs of consecutive samples at a fixed fraction, some whole, some within the shortcut.
std::vector<double> Runs(std::int32_t iCount)
{
    std::vector<double> x;
    for (double dFraction : {0.3, 0.0, 0.00005, -0.00005, 0.5, 0.9999})
        for (std::int32_t i = 0; i < iCount; ++i)
            x.push_back(i + dFraction);
    return x;
}

// Lanes that read scattered samples: steps of 1.7 and a pseudo-random order.
std::vector<double> Scattered(std::int32_t iCount)
{
    std::vector<double> x;
    for (double d = -20; d < iCount + 20; d += 1.7)
        x.push_back(d);
    std::uint32_t state = 99;
    for (int k = 0; k < 4 * iCount; ++k)
    {
        state = state * 1664525u + 1013904223u;
        x.push_back((state >> 8) % (static_cast<std::uint32_t>(iCount) * 1000u) / 1000.0);
    }
    return x;
}

// Whole positions with one near-whole or outside position mixed into each group.
std::vector<double> Mixed(std::int32_t iCount)
{
    std::vector<double> x;
    std::vector<double> thresholds = Thresholds(iCount);
    for (std::int32_t i = 0; i < iCount; ++i)
        x.push_back(i % 5 == 3 ? thresholds[static_cast<std::size_t>(i) % thresholds.size()]
                               : i + 0.25);
    return x;
}

class FastReaderTest : public ::testing::TestWithParam<ReaderCase>
{
};

TEST_P(FastReaderTest, ReadsEveryPositionAsTheScalarReaderDoes)
{
    const ReaderCase& c = GetParam();
    const std::vector<std::int16_t> samples =
        NoiseSamples(static_cast<std::size_t>(c.iCount), 32767, 7);
    const LagrangeWeights weights;
    const TFastChannel channel{&weights, samples.data(), c.iCount};
    std::vector<double> x = c.positions(c.iCount);
    // Each threshold followed by eight ordinary positions, so that from one threshold to the
    // next it falls into another lane of a group.
    for (double dThreshold : Thresholds(c.iCount))
        for (int k = 0; k < 9; ++k)
            x.push_back(k == 0 ? dThreshold : 100.25 + k);

    std::vector<double> expected(x.size());
    for (std::size_t k = 0; k < x.size(); ++k)
        expected[k] = ReadFractional(weights, samples.data(), c.iCount, x[k]);

    const TAllTargets restore;
    for (std::int64_t iTarget : SimdTargets())
    {
        RestrictSimdTargets(iTarget);
        // The tail of the list, shorter than a group, is read as well.
        std::vector<double> actual(x.size(), -1.0);
        ReadFractionalMany(channel, x.data(), actual.data(), x.size());
        for (std::size_t k = 0; k < x.size(); ++k)
            if (std::memcmp(&actual[k], &expected[k], sizeof(double)) != 0)
            {
                ADD_FAILURE() << SimdTargetName(iTarget) << ": at x = " << x[k] << " read "
                              << actual[k] << ", the scalar reader " << expected[k];
                break;
            }
    }
}

std::string ReaderName(const ::testing::TestParamInfo<ReaderCase>& param)
{
    return std::string(param.param.pszName) + std::to_string(param.param.iCount);
}

INSTANTIATE_TEST_SUITE_P(
    Positions, FastReaderTest,
    ::testing::Values(ReaderCase{"sweep", 1, Sweep}, ReaderCase{"sweep", 2, Sweep},
                      ReaderCase{"sweep", 26, Sweep}, ReaderCase{"sweep", 27, Sweep},
                      ReaderCase{"sweep", 300, Sweep}, ReaderCase{"runs", 300, Runs},
                      ReaderCase{"scattered", 300, Scattered}, ReaderCase{"mixed", 300, Mixed}),
    ReaderName);

// The last step of every pass: scaling in place and truncating to 16 bits, with the values where
// truncation and saturation meet, in one and two channels and in a tail shorter than a group.
TEST(FastScaleTest, ScalesAndTruncatesAsTheScalarStepDoes)
{
    const double dInf = std::numeric_limits<double>::infinity();
    const std::vector<double> values = {
        0.7,      -0.7,     -0.0,     32766.99,
        32767.0,  32767.5,  65534.1,  -32767.9,
        -32768.0, -32768.5, -65536.3, 1e300,
        -1e300,   dInf,     -dInf,    std::numeric_limits<double>::quiet_NaN(),
        12345.6,  -12345.6, 1.0,      -1.0,
        3.0};
    const TAllTargets restore;
    for (double dScale : {1.0, 0.5, 2.0})
    {
        std::vector<double> expectedLeft(values);
        std::vector<double> expectedRight(values.rbegin(), values.rend());
        std::vector<std::int16_t> expectedStereo(2 * values.size());
        std::vector<std::int16_t> expectedMono(values.size());
        for (std::size_t i = 0; i < values.size(); ++i)
        {
            expectedLeft[i] = expectedLeft[i] * dScale;
            expectedRight[i] = expectedRight[i] * dScale;
            expectedStereo[2 * i] = ToSample16(expectedLeft[i]);
            expectedStereo[2 * i + 1] = ToSample16(expectedRight[i]);
            expectedMono[i] = ToSample16(expectedLeft[i]);
        }
        for (std::int64_t iTarget : SimdTargets())
        {
            RestrictSimdTargets(iTarget);
            SCOPED_TRACE(SimdTargetName(iTarget) + ", scale " + std::to_string(dScale));
            std::vector<double> left(values);
            std::vector<double> right(values.rbegin(), values.rend());
            std::vector<double> mono(values);
            std::vector<std::int16_t> stereo(2 * values.size(), 99);
            std::vector<std::int16_t> samples(values.size(), 99);
            const auto iSize = static_cast<std::int32_t>(values.size());
            // Two runs that meet in the middle of a group.
            ScaleStereoFrames(left.data(), right.data(), stereo.data(), 0, 5, dScale);
            ScaleStereoFrames(left.data(), right.data(), stereo.data(), 5, iSize, dScale);
            ScaleMonoFrames(mono.data(), samples.data(), 0, 3, dScale);
            ScaleMonoFrames(mono.data(), samples.data(), 3, iSize, dScale);
            EXPECT_EQ(std::memcmp(left.data(), expectedLeft.data(), values.size() * 8), 0);
            EXPECT_EQ(std::memcmp(right.data(), expectedRight.data(), values.size() * 8), 0);
            EXPECT_EQ(std::memcmp(mono.data(), expectedLeft.data(), values.size() * 8), 0);
            EXPECT_EQ(stereo, expectedStereo);
            EXPECT_EQ(samples, expectedMono);
        }
    }
}

// The test above means something only if restricting the kernels changes what runs: each
// instruction set computes as many frames at once as its registers hold doubles.
TEST(FastKernelTargetsTest, EachTargetRunsItsOwnWidth)
{
    const TAllTargets restore;
    for (std::int64_t iTarget : SimdTargets())
    {
        const std::string name = SimdTargetName(iTarget);
        std::size_t iLanes = 0;
        if (name.rfind("AVX3", 0) == 0)
            iLanes = 8;
        else if (name == "AVX2")
            iLanes = 4;
        else if (name == "SSSE3" || name == "SSE4" || name == "EMU128")
            iLanes = 2;
        else if (name == "SCALAR")
            iLanes = 1;
        else
            continue; // an instruction set of another processor family
        RestrictSimdTargets(iTarget);
        EXPECT_EQ(FastKernelLanes(), iLanes) << name;
    }
}
} // namespace

namespace
{
// Once a restriction is lifted the kernels choose again, and they choose the best instruction set
// this processor offers, as the process does at its first call.
TEST(FastKernelTargetsTest, LiftingTheRestrictionRunsTheBestTargetAgain)
{
    const std::vector<std::int64_t> targets = SimdTargets();
    ASSERT_FALSE(targets.empty());
    RestrictSimdTargets(targets.front());
    const std::size_t iBest = FastKernelLanes();
    RestrictSimdTargets(targets.back());
    const std::size_t iPlainest = FastKernelLanes();
    RestrictSimdTargets(0);
    EXPECT_EQ(FastKernelLanes(), iBest);
    EXPECT_LE(iPlainest, iBest);
}
} // namespace

namespace
{
constexpr double PieceRate = 44100;

// A route of linear pieces that jump a metre where one ends and the next begins, so that a frame
// computed on the wrong piece is heard. Pieces end on a frame's time, between two frames' and
// one frame after the last.
class TJumpingRouter : public TRouter
{
public:
    std::vector<double> m_Ends = {13 / PieceRate,
                                  std::nextafter(14 / PieceRate, 1.0),
                                  14.5 / PieceRate,
                                  15 / PieceRate,
                                  40 / PieceRate,
                                  41 / PieceRate,
                                  std::nextafter(77 / PieceRate, 0.0),
                                  0.00301,
                                  150 / PieceRate};

    void GetPosition(double dT, double& dX, double& dY) const override
    {
        const TLinearPiece piece = PieceAt(dT);
        dX = dT * piece.dVelocityX + piece.dStartX;
        dY = dT * piece.dVelocityY + piece.dStartY;
    }
    bool GetLinearPiece(double dT, TLinearPiece& piece) const override
    {
        piece = PieceAt(dT);
        return true;
    }

private:
    TLinearPiece PieceAt(double dT) const
    {
        const auto k = std::upper_bound(m_Ends.begin(), m_Ends.end(), dT) - m_Ends.begin();
        TLinearPiece piece;
        piece.dStartX = static_cast<double>(k) - 3;
        piece.dStartY = 0.5 + 0.25 * static_cast<double>(k % 3);
        piece.dVelocityX = k % 2 == 0 ? 40 : -30;
        piece.dVelocityY = 7;
        piece.dUntil = k < static_cast<std::ptrdiff_t>(m_Ends.size())
                           ? m_Ends[static_cast<std::size_t>(k)]
                           : std::numeric_limits<double>::infinity();
        return piece;
    }
};

// The same route asked frame by frame: no pieces.
class TFrameByFrameRouter : public TRouter
{
public:
    explicit TFrameByFrameRouter(const TRouter& route) : m_Route(route) {}
    void GetPosition(double dT, double& dX, double& dY) const override
    {
        m_Route.GetPosition(dT, dX, dY);
    }

private:
    const TRouter& m_Route;
};

// The frames iFrom .. iTo - 1 of a routed pass over the route, as the kernels give them.
std::vector<double> RoutedValues(const TRouter& router, const std::vector<std::int16_t>& samples,
                                 std::int32_t iFrom, std::int32_t iTo)
{
    const LagrangeWeights weights;
    const auto iCount = static_cast<std::int32_t>(samples.size());
    std::vector<double> left(samples.size(), 0.0);
    std::vector<double> right(samples.size(), 0.0);
    TFastRoutedPass pass{};
    pass.channel = {&weights, samples.data(), iCount};
    pass.pRouter = &router;
    pass.geometry = {PieceRate, 0.09, 0.3, 2.6, 0.5, true, true};
    pass.pLeft = left.data();
    pass.pRight = right.data();
    TFastExtremes extremes{32767, 1e38};
    RoutedFrames(pass, iFrom, iTo, extremes);
    left.insert(left.end(), right.begin(), right.end());
    left.push_back(extremes.dPeak);
    left.push_back(extremes.dNearest);
    return left;
}

// Within a linear piece the kernels compute the positions in lanes, and across a piece's end
// they ask the route frame by frame: every frame is on the piece the route puts it on, also in
// runs that start or end next to a piece's end.
TEST(FastRoutedPiecesTest, EveryFrameIsOnThePieceTheRouteGivesIt)
{
    const std::vector<std::int16_t> samples = NoiseSamples(170, 20000);
    const TJumpingRouter pieces;
    const TFrameByFrameRouter frames(pieces);
    const TAllTargets restore;
    for (std::int64_t iTarget : SimdTargets())
    {
        RestrictSimdTargets(iTarget);
        for (const auto& [iFrom, iTo] : {std::pair{0, 170}, std::pair{13, 170}, std::pair{14, 41},
                                         std::pair{15, 16}, std::pair{39, 160}})
        {
            SCOPED_TRACE(SimdTargetName(iTarget) + ", frames " + std::to_string(iFrom) + " to " +
                         std::to_string(iTo));
            const std::vector<double> expected = RoutedValues(frames, samples, iFrom, iTo);
            const std::vector<double> actual = RoutedValues(pieces, samples, iFrom, iTo);
            ASSERT_EQ(actual.size(), expected.size());
            for (std::size_t i = 0; i < expected.size(); ++i)
                ASSERT_EQ(std::memcmp(&actual[i], &expected[i], sizeof(double)), 0)
                    << "value " << i << ": " << actual[i] << ", frame by frame " << expected[i];
        }
    }
}
} // namespace
