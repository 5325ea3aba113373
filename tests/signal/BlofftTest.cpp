// The block transform, its steps and the spectra built on it.

#include "signal/BLOFFT.h"
#include "signal/Block.h"

#include "BlockTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

using ::testing::ElementsAre;

namespace
{
constexpr double pi = std::numbers::pi;

// The same seed gives the same block again within one build. The distribution's exact values may
// differ between standard libraries, so the tests compare against computed results and not against
// stored numbers.
Block RandomBlock(int iSize, unsigned uSeed)
{
    std::mt19937 generator(uSeed);
    std::uniform_real_distribution<double> distribution(-1.0, 1.0);
    Block block(iSize);
    for (int i = 0; i < iSize; ++i)
        block[i] = distribution(generator);
    return block;
}

// A whole number of periods puts the sine on a single bin, with no leakage into the others.
Block Sine(int iSize, double dPeriods)
{
    Block block(iSize);
    for (int n = 0; n < iSize; ++n)
        block[n] = std::sin(2 * pi * dPeriods * n / iSize);
    return block;
}

// The packed spectrum of a real block by the definition, summed slowly in long double:
// 2/sqrt(N) times the real parts of bins 0 .. N/2-1, then the Nyquist bin, then the imaginary
// parts of bins 1 .. N/2-1.
std::vector<double> DirectSpectrum(const Block& block)
{
    const int N = block.GetSize();
    const int h = N / 2;
    std::vector<double> packed(static_cast<std::size_t>(N));
    const long double dScale = 2.0L / std::sqrt(static_cast<long double>(N));
    // The loop includes k = h, the Nyquist bin. For N = 8, elements 0..3 hold the real parts,
    // element 4 the Nyquist value and elements 5..7 the imaginary parts of bins 1..3.
    for (int k = 0; k <= h; ++k)
    {
        std::complex<long double> sum = 0.0L;
        for (int n = 0; n < N; ++n)
        {
            // Whole turns are taken off the product k * n before the division. The angle stays
            // within one turn, where the sine and cosine lose no precision to a large argument.
            const long double dAngle =
                -2.0L * std::numbers::pi_v<long double> *
                static_cast<long double>((static_cast<long long>(k) * n) % N) / N;
            sum += static_cast<long double>(block[n]) *
                   std::complex<long double>(std::cos(dAngle), std::sin(dAngle));
        }
        if (k == h)
            packed[static_cast<std::size_t>(h)] = static_cast<double>(dScale * sum.real());
        else
        {
            packed[static_cast<std::size_t>(k)] = static_cast<double>(dScale * sum.real());
            // For real samples the imaginary part of bin 0 is zero. Its place, element h, is free
            // for the Nyquist value, so bin 0 must not write there.
            if (k > 0)
                packed[static_cast<std::size_t>(h + k)] = static_cast<double>(dScale * sum.imag());
        }
    }
    return packed;
}

// Comparing bytes is stricter than ==, as 0.0 and -0.0 count as different. The sizes are compared
// first so that memcmp never reads past the shorter vector.
bool SameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}
} // namespace

// ---- The transform --------------------------------------------------------------------------

TEST(BlockTransform, KnownEightSampleSpectra)
{
    struct TCase
    {
        const char* name;
        std::vector<double> samples;
        int iBin;
        double dValue;
    };
    const double c = std::cos(pi / 4);
    // The scale is 2 / sqrt(8). Eight ones sum to 8, giving 16 / sqrt(8) = 4 * sqrt(2). A cosine
    // puts half of that, N/2 = 4, into the real part of its bin, giving 2 * sqrt(2).
    const TCase cases[] = {
        {"all ones: bin 0", {1, 1, 1, 1, 1, 1, 1, 1}, 0, 4 * std::sqrt(2.0)},
        {"alternating: the Nyquist value", {1, -1, 1, -1, 1, -1, 1, -1}, 4, 4 * std::sqrt(2.0)},
        {"one cosine period: bin 1", {1, c, 0, -c, -1, -c, 0, c}, 1, 2 * std::sqrt(2.0)},
    };
    for (const TCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        Block block = MakeBlock(test.samples);
        block.ForwardFft();
        for (int i = 0; i < 8; ++i)
            EXPECT_NEAR(block[i], i == test.iBin ? test.dValue : 0.0, 1e-12) << "element " << i;
    }
}

TEST(BlockTransform, MatchesTheDefinitionForSeveralSizes)
{
    // Size 2 is the smallest case: it has bin 0 and the Nyquist value but no bin with an imaginary
    // part.
    for (int N : {2, 4, 8, 16, 64, 256, 512})
    {
        SCOPED_TRACE("N = " + std::to_string(N));
        Block block = RandomBlock(N, 1234u + static_cast<unsigned>(N));
        // The reference has to be computed first, because the transform overwrites the samples in
        // place.
        const std::vector<double> expected = DirectSpectrum(block);
        block.ForwardFft();
        for (int i = 0; i < N; ++i)
            EXPECT_NEAR(block[i], expected[static_cast<std::size_t>(i)], 1e-12) << "element " << i;
    }
}

TEST(BlockTransform, StepAndDomainFollowTheTransform)
{
    Block block = RandomBlock(512, 7u);
    block.ForwardFft();
    EXPECT_EQ(block.m_eDomain, dmComp);
    // The new step is 1 / (N * old step). The inverse applies the same rule, 1 / (512 * 1/512) =
    // 1. These values are powers of two and therefore exact.
    EXPECT_EQ(block.m_dStep, 1.0 / 512);

    block.InverseFft();
    EXPECT_EQ(block.m_eDomain, dmTime);
    EXPECT_EQ(block.m_dStep, 1.0);

    Block sampled = RandomBlock(64, 8u);
    // 1/8000 has no exact binary form, so the result 1 / (64 / 8000) = 125 is compared with a
    // small tolerance.
    sampled.m_dStep = 1.0 / 8000; // 8 kHz
    sampled.ForwardFft();
    EXPECT_DOUBLE_EQ(sampled.m_dStep, 125.0); // Hz per bin
}

TEST(BlockTransform, InverseRestoresTheSamples)
{
    for (int N : {2, 4, 8, 32, 128, 512, 1024})
    {
        SCOPED_TRACE("N = " + std::to_string(N));
        const Block original = RandomBlock(N, 99u + static_cast<unsigned>(N));
        // The copy is transformed and the original stays untouched for the comparison.
        Block block(original);
        block.ForwardFft().InverseFft();
        // The tables come from a rotation recurrence whose error grows with the table length
        // (about 5e-12 at 1024 entries); a fault in the transform is off by far more.
        const double dTolerance = 5e-14 * N;
        for (int i = 0; i < N; ++i)
            EXPECT_NEAR(block[i], original[i], dTolerance) << "sample " << i;
    }
}

TEST(BlockTransform, SizesThatAreNoPowerOfTwoEndTheProgram)
{
    // Size 1 is in the list although 1 << 0 equals 1, so a block needs at least two samples to be
    // transformed. Size 0 is refused in the same way.
    for (int N : {6, 12, 3, 5, 1, 0})
    {
        SCOPED_TRACE("N = " + std::to_string(N));
        Block block(N);
        EXPECT_DEATH(block.ForwardFft(), AssertionText("(1 << M) == N"));
    }
    Block spectrum(6);
    // Marking the block as a spectrum leaves its size as the one thing wrong for the inverse
    // transform.
    spectrum.m_eDomain = dmComp;
    EXPECT_DEATH(spectrum.InverseFft(), AssertionText("(1 << M) == N"));
}

TEST(BlockTransform, ResultsDoNotDependOnWhatRanBefore)
{
    const Block input = RandomBlock(512, 5u);
    // Releasing the tables first makes the reference come from newly built ones, whatever tests
    // ran earlier in the same process.
    FreeTables();
    Block fresh(input);
    fresh.ForwardFft();

    // Tables of other sizes and of the other direction come and go in between.
    Block other = RandomBlock(256, 6u);
    other.ForwardFft();
    Block inverse(input);
    inverse.m_eDomain = dmComp;
    inverse.InverseFft();
    Block again(input);
    again.ForwardFft();
    // The comparison is bit for bit, because rebuilding a table must repeat the same arithmetic. A
    // tolerance would hide a table left over from another size.
    EXPECT_TRUE(SameBits(Values(again), Values(fresh)));

    FreeTables();
    Block afterRelease(input);
    afterRelease.ForwardFft();
    EXPECT_TRUE(SameBits(Values(afterRelease), Values(fresh)));

    // Consecutive inverse transforms of one size reuse the work arrays without a rebuild.
    Block first(fresh);
    first.InverseFft();
    // Different data passes through the work arrays between the two equal inverse transforms.
    // Anything it left behind would change the bits of the repeated result.
    Block second = RandomBlock(512, 11u);
    second.m_eDomain = dmComp;
    second.InverseFft();
    Block firstAgain(fresh);
    firstAgain.InverseFft();
    EXPECT_TRUE(SameBits(Values(firstAgain), Values(first)));
}

TEST(BlockTransform, ThreadsTransformingAtOnceGetTheSingleThreadResults)
{
    // Each thread alternates sizes and directions, so its tables are rebuilt all the time; the
    // values must be those of one thread doing the same work alone.
    const std::vector<Block> inputs = []
    {
        std::vector<Block> blocks;
        // The sizes alternate between 512 and 256, with a different seed for each block.
        for (unsigned i = 0; i < 6; ++i)
            blocks.push_back(RandomBlock(i % 2 == 0 ? 512 : 256, 40u + i));
        return blocks;
    }();
    // The inputs are shared by reference but only read. Each call works on its own copies and
    // returns its own results, so the threads share no writable data through this function.
    auto work = [&inputs]()
    {
        std::vector<std::vector<double>> results;
        // Each call returns 20 rounds * 6 blocks * 2 directions = 240 results, in the same order
        // every time, which allows comparing them by index.
        for (int iRound = 0; iRound < 20; ++iRound)
            for (const Block& input : inputs)
            {
                Block block(input);
                block.ForwardFft();
                results.push_back(Values(block));
                block.InverseFft();
                results.push_back(Values(block));
            }
        return results;
    };
    // The reference is made before any thread starts, so no other transform runs beside it.
    const std::vector<std::vector<double>> expected = work();

    // The vector has its final size before the threads start. Growing it later would move the
    // elements whose references the threads hold.
    std::vector<std::vector<std::vector<double>>> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&result, &work] { result = work(); });
    // Joining every thread comes before reading the results; until then a thread may still be
    // writing to its element.
    for (std::thread& thread : threads)
        thread.join();
    for (const auto& result : results)
    {
        // The loop indexes the expected results by the size of this thread's own list, so a
        // different count must stop the test first.
        ASSERT_EQ(result.size(), expected.size());
        for (std::size_t i = 0; i < result.size(); ++i)
            EXPECT_TRUE(SameBits(result[i], expected[i])) << "transform " << i;
    }
}

// ---- Steps ----------------------------------------------------------------------------------

TEST(TransformSteps, BitReversalPermutesBothArrays)
{
    double re[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    double im[8] = {0, -1, -2, -3, -4, -5, -6, -7};
    // Three index bits are reversed: 1 = 001 becomes 100 = 4 and 3 = 011 becomes 110 = 6, while 0,
    // 2, 5 and 7 stay in place. The negated second array shows that both get the same permutation.
    BitReverse(8, re, im);
    EXPECT_THAT(re, ElementsAre(0, 4, 2, 6, 1, 5, 3, 7));
    EXPECT_THAT(im, ElementsAre(0, -4, -2, -6, -1, -5, -3, -7));
}

TEST(TransformSteps, TablesHoldTheTwiddles)
{
    for (int T : {1, 2, 8, 256})
    {
        SCOPED_TRACE("T = " + std::to_string(T));
        std::vector<double> sines(static_cast<std::size_t>(T));
        std::vector<double> cosines(static_cast<std::size_t>(T));
        // Entry i is the factor exp(-2 * pi * i / T) split into its parts, with i as the index in
        // a real angle for the cosine. The sine table therefore carries the minus sign of the
        // forward direction.
        MakeTables(T, sines.data(), cosines.data());
        for (int i = 0; i < T; ++i)
        {
            EXPECT_NEAR(cosines[static_cast<std::size_t>(i)], std::cos(2 * pi * i / T), 1e-13);
            EXPECT_NEAR(sines[static_cast<std::size_t>(i)], -std::sin(2 * pi * i / T), 1e-13);
        }
    }
}

TEST(TransformSteps, ComplexTransformBothDirections)
{
    // The size goes to ComplexFft twice, as the exponent 4 and as 16 = 1 << 4, so the two must be
    // changed together.
    const int n = 16;
    std::mt19937 generator(3u);
    std::uniform_real_distribution<double> distribution(-1.0, 1.0);
    std::vector<std::complex<double>> z(n);
    for (auto& value : z)
        value = {distribution(generator), distribution(generator)};
    std::vector<double> sines(n);
    std::vector<double> cosines(n);
    // One set of forward tables serves both passes of the loop. ComplexFft has to derive the
    // inverse direction itself and must leave the tables as they are.
    MakeTables(n, sines.data(), cosines.data());

    for (bool bInverse : {false, true})
    {
        SCOPED_TRACE(bInverse ? "inverse" : "forward");
        std::vector<double> re(n);
        std::vector<double> im(n);
        for (int i = 0; i < n; ++i)
        {
            re[static_cast<std::size_t>(i)] = z[static_cast<std::size_t>(i)].real();
            im[static_cast<std::size_t>(i)] = z[static_cast<std::size_t>(i)].imag();
        }
        ComplexFft(4, n, bInverse, re.data(), im.data(), sines.data(), cosines.data());
        const double dSign = bInverse ? 1.0 : -1.0;
        for (int k = 0; k < n; ++k)
        {
            std::complex<double> sum = 0.0;
            for (int m = 0; m < n; ++m)
                sum += z[static_cast<std::size_t>(m)] * std::polar(1.0, dSign * 2 * pi * k * m / n);
            // Both directions divide by sqrt(n), so running one after the other gives back the
            // input. A packed block spectrum uses 2 / sqrt(N) instead.
            sum /= std::sqrt(static_cast<double>(n));
            EXPECT_NEAR(re[static_cast<std::size_t>(k)], sum.real(), 1e-13) << "bin " << k;
            EXPECT_NEAR(im[static_cast<std::size_t>(k)], sum.imag(), 1e-13) << "bin " << k;
        }
    }
}

// ---- Spectra --------------------------------------------------------------------------------

TEST(BlockSpectrum, SineOfSixteenPeriods)
{
    Block plain = Sine(512, 16);
    // The sine gives its bin a magnitude of 2 / sqrt(512) * 256 = sqrt(512), so its power is 512.
    // The two flags switch the smoothing and the conversion to decibels.
    plain.Spectrum(false, true);
    EXPECT_EQ(plain.m_eDomain, dmPower);
    EXPECT_NEAR(plain[16], 10 * std::log10(512.0), 1e-9); // 27.09 dB

    // The frequency-domain Hann window halves the peak and puts a quarter on each side.
    Block smooth = Sine(512, 16);
    // Smoothing halves the amplitude sqrt(512), so the power falls to 512 / 4 = 128. A quarter of
    // the amplitude on each side gives 512 / 16 = 32.
    smooth.Spectrum(true, true);
    EXPECT_NEAR(smooth[16], 10 * std::log10(128.0), 1e-9); // 21.07 dB
    EXPECT_NEAR(smooth[15], 10 * std::log10(32.0), 1e-9);  // 15.05 dB
    EXPECT_NEAR(smooth[17], 10 * std::log10(32.0), 1e-9);
    for (int k = 0; k < 256; ++k)
    {
        if (k >= 15 && k <= 17)
            continue;
        // These bins hold nothing but rounding noise; -200 dB stands for a power of 1e-20.
        EXPECT_LT(smooth[k], -200.0) << "bin " << k;
    }
}

TEST(BlockSpectrum, SilentFrameStaysZero)
{
    Block frame(512);
    frame.Spectrum(true, true);
    // With no positive power there is no level to use as a floor, so the decibel step leaves the
    // zeros alone. Here 0 marks silence and not a level of 0 dB.
    EXPECT_THAT(Values(frame), ::testing::Each(0.0));
    EXPECT_EQ(frame.m_eDomain, dmPower);
}

TEST(BlockSpectrum, SmoothingWorksOnEachHalfAlone)
{
    Block spectrum = MakeBlock({1, 2, 3, 4, 5, 6, 7, 8});
    spectrum.m_eDomain = dmComp;
    spectrum.SmoothSpectrum();
    // Each element becomes half of itself minus a quarter of its neighbours in the same half.
    // Element 3 gives 4/2 - 3/4 = 1.25; counting the 5 across the border would give 0. Element 4
    // gives 5/2 - 6/4 = 1.
    EXPECT_THAT(Values(spectrum), ElementsAre(0, 0, 0, 1.25, 1, 0, 0, 2.25));
    EXPECT_EQ(spectrum.m_eDomain, dmComp);

    Block signal(8);
    // A new block is in the time domain, which the smoothing refuses.
    EXPECT_DEATH(signal.SmoothSpectrum(), AssertionText("m_eDomain==dmComp"));
}

TEST(BlockSpectrum, PowerAddsTheSquaresOfBothHalves)
{
    // Bin 0's power includes the Nyquist value stored in place of its imaginary part.
    Block spectrum = MakeBlock({1, 2, 3, 4, 5, 6, 7, 8});
    spectrum.m_eDomain = dmComp;
    spectrum.PowerSpectrum();
    // Element k gets the square of element k plus that of element k + 4, so the first is 1 + 25 =
    // 26. The upper half is cleared, as a power spectrum has half as many values.
    EXPECT_THAT(Values(spectrum), ElementsAre(26, 40, 58, 80, 0, 0, 0, 0));
    EXPECT_EQ(spectrum.m_eDomain, dmPower);
}

TEST(BlockSpectrum, DecibelsWithAFloorForNonPositiveElements)
{
    struct TCase
    {
        const char* name;
        std::vector<double> input;
        std::vector<double> expected;
    };
    const double d4 = 10 * std::log10(4.0);
    // The conversion runs from left to right and looks for a floor when it meets the first element
    // that is not positive. In the last case 2e38 is already converted when the 0 finds no
    // candidate; the work stops there, and 5e38 keeps its raw value.
    const TCase cases[] = {
        {"positive elements only", {100, 0.01, 1}, {20, -20, 0}},
        {"the floor is the level of the smallest positive element, converted or not",
         {4, 0, 100, -1},
         {d4, d4, 20, d4}},
        {"a floor needed at the first element looks ahead", {0, 10, 0}, {10, 10, 10}},
        {"nothing positive leaves the block alone", {0, -1, 0}, {0, -1, 0}},
        {"elements from 1e38 up are no floor candidates",
         {2e38, 0, 5e38},
         {10 * std::log10(2e38), 0, 5e38}},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Block block = MakeBlock(c.input);
        block.ToDecibels();
        for (int i = 0; i < block.GetSize(); ++i)
            EXPECT_NEAR(block[i], c.expected[static_cast<std::size_t>(i)], 1e-12)
                << "element " << i;
    }

    // The way back is 10^(level / 10), so 20 dB gives 100 and 3 dB about 1.995.
    Block levels = MakeBlock({20, -20, 0, 3});
    levels.FromDecibels();
    EXPECT_DOUBLE_EQ(levels[0], 100.0);
    EXPECT_DOUBLE_EQ(levels[1], 0.01);
    EXPECT_DOUBLE_EQ(levels[2], 1.0);
    EXPECT_NEAR(levels[3], 1.9952623149688795, 1e-15);
}

TEST(BlockSpectrum, MultiplyTransferTakesTheConjugate)
{
    // (1 + 3i)(5 - 7i) = 26 + 8i and (2 + 4i)(6 - 8i) = 44 + 8i.
    Block spectrum = MakeBlock({1, 2, 3, 4});
    const Block transfer = MakeBlock({5, 6, 7, 8});
    // The spectrum was never marked dmComp, so the product does not depend on the domain as
    // operator*= does. The real parts 26 and 44 come first, then the imaginary parts 8 and 8.
    spectrum.MultiplyTransfer(transfer);
    EXPECT_THAT(Values(spectrum), ElementsAre(26, 44, 8, 8));

    const Block shorter(2);
    EXPECT_DEATH(spectrum.MultiplyTransfer(shorter), AssertionText("nt.GetSize() == m_iSize"));
}

TEST(BlockSpectrum, AmplitudePhaseAndBack)
{
    // Bins (3, 4), (0, -2), (0, 0), (-1, -1); the phase is atan2(-im, re) in degrees.
    Block spectrum = MakeBlock({3, 0, 0, -1, 4, -2, 0, -1});
    spectrum.m_eDomain = dmComp;
    spectrum.m_dStart = 2.0;
    spectrum.m_dStep = 0.5;
    Block amplitude;
    // One result block starts empty and the other too long, to show that both are resized to half
    // the spectrum's length.
    Block phase(9);
    spectrum.AmplitudePhase(amplitude, phase);
    ASSERT_EQ(amplitude.GetSize(), 4);
    ASSERT_EQ(phase.GetSize(), 4);
    EXPECT_THAT(Values(amplitude), ElementsAre(5, 2, 0, std::sqrt(2.0)));
    // The minus sign turns the phase round: bin 1 with (0, -2) gives atan2(2, 0) = 90 degrees, and
    // bin 3 with (-1, -1) gives atan2(1, -1) = 135. An empty bin gets phase 0.
    EXPECT_NEAR(phase[0], -std::atan2(4.0, 3.0) * 180 / pi, 1e-12);
    EXPECT_DOUBLE_EQ(phase[1], 90.0);
    EXPECT_EQ(phase[2], 0.0);
    EXPECT_DOUBLE_EQ(phase[3], 135.0);
    EXPECT_EQ(amplitude.m_dStart, 2.0);
    EXPECT_EQ(phase.m_dStep, 0.5);

    Block rebuilt;
    // The way back needs the same sign convention, imaginary part = -amplitude * sin(phase). Bin 0
    // with amplitude 5 and about -53.13 degrees gives (3, 4) again.
    rebuilt.FromPolar(amplitude, phase);
    ASSERT_EQ(rebuilt.GetSize(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(rebuilt[i], spectrum[i], 1e-14) << "element " << i;

    // Amplitude and phase are paired bin by bin, so three phases for four amplitudes end the
    // program.
    const Block mismatched(3);
    EXPECT_DEATH(rebuilt.FromPolar(amplitude, mismatched), AssertionText("bPhase.GetSize() == nk"));
}
