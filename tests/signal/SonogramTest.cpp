#include "signal/Sonogram.h"

#include "signal/Block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace
{
constexpr double Pi = 3.14159265358979323846;
constexpr int Rows = TSpectrumResult::Height;

// iCount samples of a sine with iPeriods full periods in every 512 samples.
std::vector<std::int16_t> Sine(int iCount, int iPeriods, double dAmplitude)
{
    std::vector<std::int16_t> samples(static_cast<std::size_t>(iCount));
    for (int n = 0; n < iCount; ++n)
        samples[static_cast<std::size_t>(n)] = static_cast<std::int16_t>(
            std::lround(dAmplitude * std::sin(2.0 * Pi * iPeriods * n / 512.0)));
    return samples;
}

// Frames of two channels, interleaved.
std::vector<std::int16_t> Interleave(const std::vector<std::int16_t>& left,
                                     const std::vector<std::int16_t>& right)
{
    std::vector<std::int16_t> frames;
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        frames.push_back(left[i]);
        frames.push_back(right[i]);
    }
    return frames;
}

// Reproducible noise with a slowly moving offset, a silent stretch and a loud burst, so that the
// steps differ from each other in level and in their mean.
std::vector<std::int16_t> Noise(int iCount, std::uint32_t uSeed)
{
    std::vector<std::int16_t> samples(static_cast<std::size_t>(iCount));
    std::uint32_t u = uSeed;
    for (int n = 0; n < iCount; ++n)
    {
        u = u * 1664525u + 1013904223u;
        const int iNoise = static_cast<int>(u >> 20) - 2048;
        const int iOffset = (n / 700) % 5 * 600;
        int iValue = iNoise + iOffset;
        if (n % 9000 > 7000)
            iValue = 0;
        else if (n % 9000 < 300)
            iValue *= 8;
        samples[static_cast<std::size_t>(n)] = static_cast<std::int16_t>(iValue);
    }
    return samples;
}

TSpectrumResult Analyse(const std::vector<std::int16_t>& samples, bool bStereo, int iThreads = 1)
{
    return BuildSpectrumPicture(samples.data(), static_cast<std::int32_t>(samples.size()), bStereo,
                                {}, iThreads);
}

int Red(std::uint32_t colour)
{
    return static_cast<int>(colour >> 16 & 0xFF);
}
int Green(std::uint32_t colour)
{
    return static_cast<int>(colour >> 8 & 0xFF);
}
int Blue(std::uint32_t colour)
{
    return static_cast<int>(colour & 0xFF);
}

// The loudest bin anywhere is drawn at 255, or at 254 when the single-precision maximum rounds
// above the loudest value and puts it a fraction of a step below the top.
bool IsFullBrightness(int iLevel)
{
    return iLevel == 255 || iLevel == 254;
}

bool ColumnIsBlack(const TSpectrumResult& result, int iColumn)
{
    for (int iRow = 0; iRow < Rows; ++iRow)
    {
        if (result.Pixel(iColumn, iRow) != 0)
            return false;
    }
    return true;
}

struct TWidthCase
{
    int iValues;
    bool bStereo;
    int iWidth;
};

class SpectrumWidthTest : public ::testing::TestWithParam<TWidthCase>
{
};

TEST_P(SpectrumWidthTest, OneColumnPerHalfOverlappingStep)
{
    const TWidthCase widthCase = GetParam();
    const TSpectrumResult result = Analyse(Sine(widthCase.iValues, 16, 8000.0), widthCase.bStereo);
    ASSERT_EQ(result.eKind, TSpectrumResult::srPicture) << result.message;
    EXPECT_EQ(result.iWidth, widthCase.iWidth);
    EXPECT_EQ(result.pixels.size(), static_cast<std::size_t>(widthCase.iWidth) * Rows);
    EXPECT_TRUE(result.message.empty());
}

// For stereo the count is of 16-bit values, twice the frames; a sine interleaved with itself is
// still a sound in each channel.
INSTANTIATE_TEST_SUITE_P(Counts, SpectrumWidthTest,
                         ::testing::Values(TWidthCase{512, false, 1}, TWidthCase{1023, false, 1},
                                           TWidthCase{1024, false, 3},
                                           TWidthCase{44100, false, 171},
                                           TWidthCase{88200, true, 171}, TWidthCase{512, true, 0},
                                           TWidthCase{1023, true, 0}, TWidthCase{1024, true, 1}));

TEST(SpectrumPicture, FewerThan512ValuesAreNotEnough)
{
    const TSpectrumResult result = Analyse(Sine(511, 16, 8000.0), false);
    EXPECT_EQ(result.eKind, TSpectrumResult::srNotEnough);
    EXPECT_EQ(result.message, "Not enough data: 511 samples only.");
    EXPECT_EQ(result.caption, "Kirvane");
    EXPECT_EQ(result.iWidth, 0);
    EXPECT_TRUE(result.pixels.empty());

    EXPECT_EQ(BuildSpectrumPicture(nullptr, 0, true).message, "Not enough data: 0 samples only.");
}

TEST(SpectrumPicture, SilenceAndAConstantAreEmptyData)
{
    const std::vector<std::vector<std::int16_t>> inputs = {std::vector<std::int16_t>(4096, 0),
                                                           std::vector<std::int16_t>(4096, 1234),
                                                           std::vector<std::int16_t>(4096, -32768)};
    for (const auto& samples : inputs)
    {
        for (bool bStereo : {false, true})
        {
            const TSpectrumResult result = Analyse(samples, bStereo);
            EXPECT_EQ(result.eKind, TSpectrumResult::srEmpty) << samples[0] << bStereo;
            EXPECT_EQ(result.message, "Empty data!");
            EXPECT_EQ(result.caption, "Error");
            EXPECT_TRUE(result.pixels.empty());
        }
    }
}

TEST(SpectrumPicture, ASineShowsItsBinAndTheSmoothedNeighboursInGrey)
{
    // A 16-period sine: the smoothing leaves bin 16 at 10 log10(128 A^2) and bins 15 and 17
    // 10 log10(4) = 6.02 dB lower, which is (60 - 6.02) * 255/60 = 229.4 steps of brightness.
    const TSpectrumResult result = Analyse(Sine(512, 16, 10000.0), false);
    ASSERT_EQ(result.iWidth, 1);
    for (int e = 0; e < Rows; ++e)
    {
        const std::uint32_t colour = result.Pixel(0, Rows - 1 - e);
        EXPECT_EQ(Red(colour), Green(colour)) << "bin " << e;
        EXPECT_EQ(Red(colour), Blue(colour)) << "bin " << e;
        if (e == 16)
            EXPECT_TRUE(IsFullBrightness(Red(colour))) << Red(colour);
        else
            EXPECT_EQ(Red(colour), e == 15 || e == 17 ? 229 : 0) << "bin " << e;
    }
}

TEST(SpectrumPicture, IdenticalChannelsShowMagenta)
{
    const std::vector<std::int16_t> noise = Noise(20000, 7);
    const TSpectrumResult result = Analyse(Interleave(noise, noise), true);
    ASSERT_EQ(result.eKind, TSpectrumResult::srPicture);
    int iBrightest = 0;
    for (std::uint32_t colour : result.pixels)
    {
        ASSERT_EQ(Red(colour), Blue(colour));
        ASSERT_EQ(Green(colour), 0);
        iBrightest = std::max(iBrightest, Red(colour));
    }
    EXPECT_TRUE(IsFullBrightness(iBrightest)) << iBrightest;
}

TEST(SpectrumPicture, ASilentLeftChannelLeavesPureBlue)
{
    const std::vector<std::int16_t> right = Noise(20000, 11);
    const TSpectrumResult result =
        Analyse(Interleave(std::vector<std::int16_t>(right.size(), 0), right), true);
    ASSERT_EQ(result.eKind, TSpectrumResult::srPicture);
    int iBrightest = 0;
    for (std::uint32_t colour : result.pixels)
    {
        ASSERT_EQ(colour & 0xFFFF00u, 0u);
        iBrightest = std::max(iBrightest, Blue(colour));
    }
    EXPECT_TRUE(IsFullBrightness(iBrightest)) << iBrightest;
}

TEST(SpectrumPicture, ASilentStepIsABlackColumnBesideABrightOne)
{
    // Steps 0 to 2 lie in the 1024 leading zeros; step 3 onwards hears the sine.
    std::vector<std::int16_t> samples(1024, 0);
    const std::vector<std::int16_t> sine = Sine(1024, 16, 10000.0);
    samples.insert(samples.end(), sine.begin(), sine.end());
    const TSpectrumResult result = Analyse(samples, false);
    ASSERT_EQ(result.iWidth, 7);
    for (int c = 0; c < 3; ++c)
        EXPECT_TRUE(ColumnIsBlack(result, c)) << c;
    EXPECT_TRUE(IsFullBrightness(Red(result.Pixel(6, Rows - 1 - 16))));
    EXPECT_FALSE(ColumnIsBlack(result, 3));
}

TEST(SpectrumPicture, AFrameLooksTheSameWhereverItStands)
{
    // The frame has a different mean in each half. Its column must not depend on the frames
    // analysed before it, so the third column of [silence, frame] equals the frame's own picture.
    std::vector<std::int16_t> frame = Sine(512, 16, 8000.0);
    for (int n = 0; n < 256; ++n)
        frame[static_cast<std::size_t>(n)] =
            static_cast<std::int16_t>(frame[static_cast<std::size_t>(n)] + 2000);
    std::vector<std::int16_t> placed(512, 0);
    placed.insert(placed.end(), frame.begin(), frame.end());

    const TSpectrumResult alone = Analyse(frame, false);
    const TSpectrumResult later = Analyse(placed, false);
    ASSERT_EQ(alone.iWidth, 1);
    ASSERT_EQ(later.iWidth, 3);
    for (int iRow = 0; iRow < Rows; ++iRow)
        EXPECT_EQ(later.Pixel(2, iRow), alone.Pixel(0, iRow)) << iRow;
}

TEST(SpectrumPicture, AStopAfterTheFirstStepLeavesTheRestBlack)
{
    const std::vector<std::int16_t> samples = Sine(44100, 16, 8000.0);
    int iPolls = 0;
    const TSpectrumResult result = BuildSpectrumPicture(
        samples.data(), static_cast<std::int32_t>(samples.size()), false,
        [&iPolls]()
        {
            ++iPolls;
            return true;
        },
        1);
    ASSERT_EQ(result.eKind, TSpectrumResult::srPicture);
    ASSERT_EQ(result.iWidth, 171);
    EXPECT_EQ(iPolls, 1);
    EXPECT_TRUE(IsFullBrightness(Red(result.Pixel(0, Rows - 1 - 16))));
    for (int c = 1; c < result.iWidth; ++c)
        ASSERT_TRUE(ColumnIsBlack(result, c)) << c;
}

TEST(SpectrumPicture, AStopReachesEveryThreadBetweenSteps)
{
    // Each thread finishes the step it is in and starts no other, so at most one step per thread
    // is analysed; those that are analysed are whole.
    const int iThreads = 4;
    const std::vector<std::int16_t> samples = Sine(44100, 16, 8000.0);
    const TSpectrumResult result = BuildSpectrumPicture(
        samples.data(), static_cast<std::int32_t>(samples.size()), false, []() { return true; },
        iThreads);
    ASSERT_EQ(result.iWidth, 171);
    int iAnalysed = 0;
    for (int c = 0; c < result.iWidth; ++c)
    {
        if (!ColumnIsBlack(result, c))
        {
            ++iAnalysed;
            EXPECT_TRUE(IsFullBrightness(Red(result.Pixel(c, Rows - 1 - 16)))) << c;
        }
    }
    EXPECT_GE(iAnalysed, 1);
    EXPECT_LE(iAnalysed, iThreads);
}

// Each progress point once and in order, then the end, on any number of threads; 65,537 steps
// (a burst, then silence) reach the point 65536. Too few values make no pass to report.
TEST(SpectrumPicture, ReportsItsStepsAtTheProgressPointsAndTheEnd)
{
    using TReports = std::vector<std::pair<std::int32_t, std::int32_t>>;
    std::vector<std::int16_t> longSamples(256 * 65538, 0);
    const std::vector<std::int16_t> burst = Sine(512, 16, 8000.0);
    std::copy(burst.begin(), burst.end(), longSamples.begin());
    const std::pair<std::vector<std::int16_t>, TReports> cases[] = {
        {Sine(1024, 16, 8000.0), {{0, 3}, {3, 3}}},
        {std::vector<std::int16_t>(1024, 0), {{0, 3}, {3, 3}}},
        {Sine(511, 16, 8000.0), {}},
        {longSamples, {{0, 65537}, {65536, 65537}, {65537, 65537}}},
    };
    for (const auto& [samples, expected] : cases)
        for (int iThreads : {2, 0})
        {
            TReports reports;
            BuildSpectrumPicture(samples.data(), static_cast<std::int32_t>(samples.size()), false,
                                 {}, iThreads,
                                 [&reports](std::int32_t iIndex, std::int32_t iTotal)
                                 { reports.emplace_back(iIndex, iTotal); });
            EXPECT_EQ(reports, expected) << samples.size() << " values, " << iThreads << " threads";
        }
}

TEST(SpectrumPicture, SeveralThreadsDrawTheSamePictureAsOne)
{
    const std::vector<std::int16_t> left = Noise(60000, 3);
    const std::vector<std::int16_t> right = Noise(60000, 5);
    const std::vector<std::int16_t> stereo = Interleave(left, right);
    for (bool bStereo : {false, true})
    {
        const std::vector<std::int16_t>& samples = bStereo ? stereo : left;
        const TSpectrumResult one = Analyse(samples, bStereo, 1);
        ASSERT_EQ(one.eKind, TSpectrumResult::srPicture);
        ASSERT_GT(one.iWidth, 100);
        for (int iThreads : {2, 3, 8, 0})
        {
            const TSpectrumResult many = Analyse(samples, bStereo, iThreads);
            ASSERT_EQ(many.iWidth, one.iWidth) << iThreads;
            EXPECT_TRUE(many.pixels == one.pixels) << bStereo << " " << iThreads;
        }
    }
}
} // namespace

namespace
{
// The picture as the plain statement computes it: every step's decibel values kept in double
// precision, the running maximum in single precision taken in step order, each value's level
// from its double.
std::vector<std::uint32_t> PlainPicture(const std::vector<std::int16_t>& samples, bool bStereo)
{
    const int iChannels = bStereo ? 2 : 1;
    int q = 2 * (static_cast<int>(samples.size()) / 512) - 1;
    if (bStereo)
        q /= 2;
    std::vector<double> values(static_cast<std::size_t>(q) * iChannels * Rows);
    float fMax = -1e20f;
    Block frame(512);
    for (int iStep = 0; iStep < q; ++iStep)
        for (int j = 0; j < iChannels; ++j)
        {
            frame.m_eDomain = dmTime;
            frame.m_dStep = 1.0;
            frame.Fill(0.0, 0, -1);
            for (int k = 0; k < 512; ++k)
                frame.Data()[k] =
                    samples[static_cast<std::size_t>((iStep * 256 + k) * iChannels + j)];
            frame.RemoveMean();
            frame.Spectrum(true, true);
            BlockExtremes extremes;
            frame.GetExtremes(extremes, 0, Rows - 1);
            if (extremes.dMax == 0.0)
                frame.AddScalar(-1000.0);
            if (extremes.dMax > fMax)
                fMax = static_cast<float>(extremes.dMax);
            std::copy_n(frame.Data(), Rows,
                        values.begin() +
                            (static_cast<std::ptrdiff_t>(iStep) * iChannels + j) * Rows);
        }
    const float fOffset = 60.0f - fMax;
    const float fScale = 255.0f / 60.0f;
    const auto LevelOf = [&](double dValue)
    {
        const double dProduct = (dValue + fOffset) * fScale;
        return dProduct > 0.0 ? std::min(static_cast<std::uint32_t>(dProduct), 255u) : 0u;
    };
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(q) * Rows);
    for (int iStep = 0; iStep < q; ++iStep)
        for (int e = 0; e < Rows; ++e)
        {
            const double* pStep =
                values.data() + static_cast<std::size_t>(iStep) * iChannels * Rows;
            const std::uint32_t L = LevelOf(pStep[e]);
            const std::uint32_t colour =
                bStereo ? (L << 16) | LevelOf(pStep[Rows + e]) : (L << 16) | (L << 8) | L;
            pixels[static_cast<std::size_t>(Rows - 1 - e) * q + iStep] = colour;
        }
    return pixels;
}

// A square wave of iPeriod samples between the 16-bit extremes: the loudest bins 16-bit frames
// give, and between its harmonics bins of no power at all (which take the level of the quietest
// bin), for iSteps time steps.
std::vector<std::int16_t> Square(int iSteps, int iPeriod)
{
    std::vector<std::int16_t> samples(256 * static_cast<std::size_t>(iSteps + 1));
    for (std::size_t n = 0; n < samples.size(); ++n)
        samples[n] = n % static_cast<std::size_t>(iPeriod) < static_cast<std::size_t>(iPeriod) / 2
                         ? std::int16_t{32767}
                         : std::int16_t{-32768};
    return samples;
}

std::vector<std::int16_t> Joined(std::vector<std::int16_t> first,
                                 const std::vector<std::int16_t>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The analysis takes its logarithms in lanes and keeps its values in single precision, and
// computes again the steps whose level that does not settle; twenty seconds of stereo noise
// holds dozens of such values, and every pixel must still be the plain statement's. So must the
// loudest frames and the frames with bins of no power, beside noise and on their own.
TEST(SpectrumPicture, EveryPixelIsThePlainStatementsOne)
{
    const std::vector<std::int16_t> noise = Noise(20 * 44100, 7);
    const std::vector<std::int16_t> squares = Joined(Square(40, 2), Square(60, 64));
    const std::vector<std::int16_t> quiet = Joined(Sine(256 * 41, 32, 3.0), Square(30, 4));
    const struct
    {
        const char* pszName;
        std::vector<std::int16_t> left;
        std::vector<std::int16_t> right;
    } cases[] = {
        {"noise", noise, Noise(20 * 44100, 11)},
        {"full-scale squares", squares, Noise(static_cast<int>(squares.size()), 5)},
        {"squares beside noise", Joined(squares, Noise(44100, 3)),
         Joined(Noise(44100, 9), squares)},
        {"quiet sine and period 4", quiet, Joined(Square(30, 4), Sine(256 * 41, 5, 30.0))},
    };
    for (const auto& source : cases)
    {
        const std::vector<std::int16_t> stereo = Interleave(source.left, source.right);
        for (bool bStereo : {false, true})
        {
            const std::vector<std::int16_t>& samples = bStereo ? stereo : source.left;
            const TSpectrumResult picture = Analyse(samples, bStereo, 0);
            ASSERT_EQ(picture.eKind, TSpectrumResult::srPicture) << source.pszName;
            const std::vector<std::uint32_t> plain = PlainPicture(samples, bStereo);
            ASSERT_EQ(picture.pixels.size(), plain.size()) << source.pszName;
            std::size_t iDiffering = 0;
            for (std::size_t i = 0; i < plain.size(); ++i)
                iDiffering += picture.pixels[i] != plain[i] ? 1 : 0;
            EXPECT_EQ(iDiffering, 0u) << source.pszName << (bStereo ? ", stereo" : ", mono");
        }
    }
}
} // namespace
