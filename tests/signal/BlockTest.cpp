// Storage, element access and the range operations of Block.

#include "signal/Block.h"

#include "BlockTestSupport.h"
#include "MemoryLimit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// ---- Storage and element access -------------------------------------------------------------

namespace
{
// Attributes unlike a new block's in every field, for the resizes that must reset them.
void GiveOtherAttributes(Block& block)
{
    block.m_dStart = 7.0;
    block.m_dStep = 0.25;
    block.m_eDomain = dmComp;
    block.m_bAux = 1;
    // Turning the check off changes what an index outside the block does until a resize turns it
    // on again: it reaches a scratch element instead of ending the program.
    block.SetCheckRange(false);
}

// The values are assigned, not computed, so exact comparison is right. Each check is an EXPECT, so
// one run reports every attribute that is wrong, at a line in this helper and not in the calling
// test.
void ExpectNewAttributes(const Block& block)
{
    EXPECT_EQ(block.m_dStart, 0.0);
    EXPECT_EQ(block.m_dStep, 1.0);
    EXPECT_EQ(block.m_eDomain, dmTime);
    EXPECT_EQ(block.m_bAux, 0);
    EXPECT_TRUE(block.m_bDoCheckRange);
}
} // namespace

// A size of 0 goes together with a null data pointer. The tests of releasing and of failed resizes
// look for this same pair.
TEST(BlockStorage, DefaultBlockIsEmptyWithDefaultAttributes)
{
    const Block block;
    EXPECT_EQ(block.GetSize(), 0);
    EXPECT_EQ(block.Data(), nullptr);
    ExpectNewAttributes(block);
}

TEST(BlockStorage, SetSizeOfTheSameLengthStillClearsAndResetsAttributes)
{
    Block block = MakeBlock({1, 2, 3, 4});
    GiveOtherAttributes(block);

    // With an unchanged length a resize could be skipped as having nothing to do. The old 1, 2, 3,
    // 4 and the changed attributes make such a shortcut visible.
    block.SetSize(4);

    EXPECT_THAT(Values(block), ElementsAre(0, 0, 0, 0));
    ExpectNewAttributes(block);
}

// The renderers resize their result blocks this way on every pass: the same length keeps the
// storage (its pages stay in memory) but the attributes start afresh as with SetSize; another
// length gives storage of that length.
TEST(BlockStorage, SetSizeForOverwriteKeepsStorageOfTheSameLengthAndResetsAttributes)
{
    Block block = MakeBlock({1, 2, 3, 4});
    // This pointer serves for comparing addresses. It must not be read through after the resize to
    // 6 below, which may have given its storage back.
    const double* pBefore = block.Data();
    GiveOtherAttributes(block);

    block.SetSizeForOverwrite(4);

    // The equal address shows that the storage was kept. Nothing is checked about the element
    // values, because the caller is expected to write them all.
    EXPECT_EQ(block.Data(), pBefore);
    EXPECT_EQ(block.GetSize(), 4);
    ExpectNewAttributes(block);

    block.SetSizeForOverwrite(6);
    // These two are ASSERTs because the next step writes to the last element of the new length,
    // which needs both the size and the storage.
    ASSERT_EQ(block.GetSize(), 6);
    ASSERT_NE(block.Data(), nullptr);
    block[5] = 1.5; // the whole new length is writable
    EXPECT_EQ(block[5], 1.5);

    // Zero counts as another length, so nothing is kept and the block ends up like a default one.
    block.SetSizeForOverwrite(0);
    EXPECT_EQ(block.GetSize(), 0);
    EXPECT_EQ(block.Data(), nullptr);
}

TEST(BlockStorage, SetSizeZeroReleasesTheStorage)
{
    Block block = MakeBlock({1, 2, 3});
    block.SetSize(0);
    EXPECT_EQ(block.GetSize(), 0);
    EXPECT_EQ(block.Data(), nullptr);
    // Index 0 is already outside an empty block, so even the first element must not be reached
    // through the null pointer.
    EXPECT_DEATH(block[0], AssertionText("!m_bDoCheckRange"));
}

// A resize whose storage cannot be had throws and leaves an empty block, never a size with no
// storage behind it; the block is usable again afterwards.
TEST(BlockStorage, AResizeThatDoesNotFitInMemoryLeavesAnEmptyBlock)
{
    if (!kvtest::MemoryLimitsWork())
        GTEST_SKIP() << "no memory limit under the address sanitizer";
    for (const bool bOverwrite : {false, true})
    {
        SCOPED_TRACE(bOverwrite ? "SetSizeForOverwrite" : "SetSize");
        // The block starts with storage, values and changed attributes, so that a failed resize
        // has an old state it could wrongly leave behind.
        Block block(100);
        block.Fill(3.0);
        GiveOtherAttributes(block);
        {
            // The limit is 64 * 2^20 = 67108864 bytes, far below the request but enough for the
            // small blocks. The inner scope ends the limit's lifetime before the block is resized
            // again.
            const kvtest::TMemoryLimit limit(std::size_t{64} << 20);
            // Without a limit in force the large request might succeed, and the expected exception
            // would say nothing about the block.
            ASSERT_TRUE(limit.IsSet());
            // 1.6 GB of doubles.
            EXPECT_THROW(bOverwrite ? block.SetSizeForOverwrite(200000000)
                                    : block.SetSize(200000000),
                         std::bad_alloc);
        }
        EXPECT_EQ(block.GetSize(), 0);
        EXPECT_EQ(block.Data(), nullptr);
        // The changed domain was dmComp, so dmTime here shows that the attributes are reset even
        // when the resize throws.
        EXPECT_EQ(block.m_eDomain, dmTime);
        block.SetSize(3);
        EXPECT_THAT(std::vector<double>(block.Data(), block.Data() + 3), ElementsAre(0, 0, 0));
    }
}

// The two indexes are the nearest ones outside on either side: 4 is one past the last element and
// -1 is just before the first.
TEST(BlockStorage, AccessOutsideTheBlockEndsTheProgram)
{
    Block block(4);
    EXPECT_DEATH(block[4], AssertionText("!m_bDoCheckRange"));
    EXPECT_DEATH(block[-1], AssertionText("!m_bDoCheckRange"));
}

TEST(BlockStorage, UncheckedAccessOutsideYieldsAZeroScratchElement)
{
    Block block = MakeBlock({1, 2, 3});
    // SetCheckRange returns the setting it replaces: true here, as the block is new, and false at
    // the end of the test.
    EXPECT_TRUE(block.SetCheckRange(false));
    EXPECT_EQ(block[-1], 0.0);
    // The write lands in the scratch element and not behind the third value. Reading index 100
    // afterwards must give 0 and not 5, so the scratch element has to be cleared between accesses.
    block[3] = 5.0;
    EXPECT_THAT(Values(block), ElementsAre(1, 2, 3));
    EXPECT_EQ(block[100], 0.0);
    EXPECT_FALSE(block.SetCheckRange(true));
}

// A copy starts with a new block's attributes. Code that copies a spectrum and needs its domain or
// step must set them on the copy itself.
TEST(BlockStorage, CopyConstructorCopiesElementsButNotAttributes)
{
    Block source = MakeBlock({1.5, -2, 3});
    source.m_dStep = 0.5;
    source.m_eDomain = dmComp;
    const Block copy(source);
    EXPECT_THAT(Values(copy), ElementsAre(1.5, -2, 3));
    EXPECT_EQ(copy.m_dStep, 1.0);
    EXPECT_EQ(copy.m_eDomain, dmTime);
    // Each block owns its storage; a shared pointer would let a write to one block change the
    // other.
    EXPECT_NE(copy.Data(), source.Data());
}

// ---- Ranges ---------------------------------------------------------------------------------

TEST(BlockRange, NegativeEndMeansTheNaturalExtent)
{
    // The block is in the time domain, where an end of -1 stands for the last element, so the
    // range is 0..15.
    Block block(16);
    block.Fill(0.5, 0, -1);
    EXPECT_THAT(Values(block), ::testing::Each(0.5));

    // A power spectrum's natural extent is its lower half: (size - 1) >> 1.
    Block power(512);
    power.m_eDomain = dmPower;
    // The end becomes (512 - 1) >> 1 = 255. Elements 0 to 255 get 2.0, element 256 keeps its 0,
    // and the sum over the same range is 256 * 2 = 512.
    power.Fill(2.0, 0, -1);
    EXPECT_EQ(power[255], 2.0);
    EXPECT_EQ(power[256], 0.0);
    EXPECT_EQ(power.GetSum(0, -1), 512.0);

    // An odd size shows the rounding: (5 - 1) >> 1 = 2, so three of the five elements are filled.
    Block odd(5);
    odd.m_eDomain = dmPower;
    odd.Fill(1.0, 0, -1);
    EXPECT_THAT(Values(odd), ElementsAre(1, 1, 1, 0, 0));
}

// A start behind the end is an empty range, not an error, as long as both lie in the block.
// CopyRange is stricter and ends the program on a reversed range.
TEST(BlockRange, ReversedRangeInsideTheBlockTouchesNothing)
{
    Block block = MakeBlock({1, 2, 3, 4});
    block.Fill(9.0, 3, 1);
    EXPECT_THAT(Values(block), ElementsAre(1, 2, 3, 4));
}

TEST(BlockRange, RangesWithAnEndOutsideTheBlockEndTheProgram)
{
    // iKd is the first index and iKf the last one, which belongs to the range. A negative iKf is
    // replaced by the natural extent before it is used.
    struct TCase
    {
        int iSize;
        int iKd;
        int iKf;
    };
    // The empty block has no valid range at all; the others reach outside on one side.
    const TCase cases[] = {{0, 0, -1}, {4, -1, 2}, {4, 0, 4}, {4, 4, -1}, {4, -3, -1}};
    // In {4, 4, -1} and {4, -3, -1} the end becomes 3, which is valid, so it is the start that
    // lies outside: one past the last element, or below zero.
    for (const TCase& c : cases)
    {
        SCOPED_TRACE("size " + std::to_string(c.iSize) + " range " + std::to_string(c.iKd) + ".." +
                     std::to_string(c.iKf));
        Block block(c.iSize);
        EXPECT_DEATH(block.Fill(1.0, c.iKd, c.iKf),
                     AssertionText("iKd<m_iSize && iKf<m_iSize || iKd<iKf"));
    }
}

TEST(BlockRange, ExtremesPointAtTheFirstOccurrence)
{
    BlockExtremes extremes;
    // Both 3 and 1 occur twice, and the lower index must win: 0 and not 2 for the maximum, 1 and
    // not 3 for the minimum.
    MakeBlock({3, 1, 3, 1}).GetExtremes(extremes, 0, -1);
    EXPECT_EQ(extremes.dMax, 3.0);
    EXPECT_EQ(extremes.iMax, 0);
    EXPECT_EQ(extremes.dMin, 1.0);
    EXPECT_EQ(extremes.iMin, 1);

    // The positions count from the start of the block, not of the range, so the first of the equal
    // elements in 2..4 is reported as 2.
    MakeBlock({5, 5, 5, 5, 5}).GetExtremes(extremes, 2, 4);
    EXPECT_EQ(extremes.iMax, 2);
    EXPECT_EQ(extremes.iMin, 2);

    // With one negative element in the range, a search that started from 0 instead of from the
    // range's own values would report a maximum of 0.
    MakeBlock({4, -7, 9}).GetExtremes(extremes, 1, 1);
    EXPECT_EQ(extremes.dMax, -7.0);
    EXPECT_EQ(extremes.dMin, -7.0);
    EXPECT_EQ(extremes.iMax, 1);
    EXPECT_EQ(extremes.iMin, 1);
}

// The elements not set here are 0. The larger peaks at 300 and 400 lie behind the end at 255 and
// would win if the search ran too far.
TEST(BlockRange, ExtremesLookOnlyInsideTheRange)
{
    Block block(512);
    block[10] = 2.0;
    block[20] = -3.0;
    block[300] = 100.0;
    block[400] = -100.0;
    BlockExtremes extremes;
    block.GetExtremes(extremes, 0, 255);
    EXPECT_EQ(extremes.dMax, 2.0);
    EXPECT_EQ(extremes.iMax, 10);
    EXPECT_EQ(extremes.dMin, -3.0);
    EXPECT_EQ(extremes.iMin, 20);
}

TEST(BlockRange, StatisticsOverARange)
{
    // The outer 100 and -100 lie outside 1..8, where the sum is 40 over eight elements. They
    // cancel over the whole block, which gives 40 / 10 = 4 as its mean.
    const Block block = MakeBlock({100, 2, 4, 4, 4, 5, 5, 7, 9, -100});
    EXPECT_EQ(block.GetSum(1, 8), 40.0);
    EXPECT_EQ(block.GetMean(1, 8), 5.0);
    // The sample standard deviation: 32 squared deviations over 7.
    EXPECT_DOUBLE_EQ(block.GetDeviation(1, 8), std::sqrt(32.0 / 7.0));
    EXPECT_EQ(block.GetMean(0, -1), 4.0);
}

TEST(BlockRange, RemoveMeanShiftsEveryElement)
{
    Block block = MakeBlock({1, 2, 3, 6});
    // The mean is 12 / 4 = 3 and must be complete before the first element changes, or later
    // elements would be shifted by a different amount.
    block.RemoveMean();
    EXPECT_THAT(Values(block), ElementsAre(-2, -1, 0, 3));
}

TEST(BlockRange, AddScalarCoversTheWholeBlockWhateverTheDomain)
{
    Block block = MakeBlock({1, 2, 3, 4});
    block.m_eDomain = dmPower;
    // A range with the natural end would stop at (4 - 1) >> 1 = 1 in this domain. The last two
    // elements show that the scalar reaches the upper half too.
    block.AddScalar(0.5);
    EXPECT_THAT(Values(block), ElementsAre(1.5, 2.5, 3.5, 4.5));
}

// ---- CopyRange ------------------------------------------------------------------------------

TEST(BlockCopyRange, WholeCopyKeepsTheDestinationsAttributes)
{
    Block source = MakeBlock({1, 2, 3, 4});
    source.m_dStep = 0.5;
    source.m_eDomain = dmComp;
    Block destination(4);
    destination.m_dStep = 2.0;
    // The step and domain differ between the two blocks, so attributes copied along with the
    // elements would show up in the checks below.
    destination.CopyRange(source, 0, -1, 0);
    EXPECT_THAT(Values(destination), ElementsAre(1, 2, 3, 4));
    EXPECT_EQ(destination.m_dStep, 2.0);
    EXPECT_EQ(destination.m_eDomain, dmTime);
}

TEST(BlockCopyRange, PartialCopyLandsAtTheOffset)
{
    const Block source = MakeBlock({1, 2, 3, 4, 5});
    Block destination(6);
    // Source elements 1..3, the values 2, 3 and 4, go to 2..4. The rest of the destination stays
    // as it was, which lets the second copy add to the first.
    destination.CopyRange(source, 1, 3, 2);
    EXPECT_THAT(Values(destination), ElementsAre(0, 0, 2, 3, 4, 0));
    // The copy may end on the destination's last element.
    destination.CopyRange(source, 3, 4, 4);
    EXPECT_THAT(Values(destination), ElementsAre(0, 0, 2, 3, 4, 5));
}

TEST(BlockCopyRange, CopiesThatDoNotFitEndTheProgram)
{
    const Block source = MakeBlock({1, 2, 3, 4});
    Block destination(4);
    const std::string text = AssertionText("iKf-iKd+iKn<m_iSize && iKn>=0 && iKd<=iKf");
    // The last element would land at 1 - 0 + 3 = 4, one past the end. In the next call the end
    // becomes 3, and 3 - 0 + 1 = 4 fails in the same way.
    EXPECT_DEATH(destination.CopyRange(source, 0, 1, 3), text); // would end past the end
    EXPECT_DEATH(destination.CopyRange(source, 0, -1, 1), text);
    EXPECT_DEATH(destination.CopyRange(source, 0, 1, -1), text);
    EXPECT_DEATH(destination.CopyRange(source, 2, 1, 0), text);
    // The source range must exist in the source too.
    Block longer(8);
    // The natural end is taken from the destination, here 7. That fits the destination but lies
    // behind the source's last index 3, so the second condition fails.
    EXPECT_DEATH(longer.CopyRange(source, 0, -1, 0), AssertionText("iKf < bOper.m_iSize"));
}

// ---- Element-wise and small operations ------------------------------------------------------

TEST(BlockOperations, WholeBlockOperations)
{
    struct TCase
    {
        const char* name;
        std::vector<double> input;
        // The operations differ in signature and some need a second block, so each is wrapped in a
        // callable that takes the block to change.
        std::function<void(Block&)> apply;
        std::vector<double> expected;
    };
    // The cases capture this block by reference, so it has to outlive them. It is const because it
    // is shared by several cases.
    const Block other = MakeBlock({2, 0, -1, 4});
    // In the smooth fill, t is the distance from the left value divided by the gap's span. For {1,
    // 0, 0, 0, 2} the first gap element has t = 1/4, and 3/16 - 2/64 = 0.15625 gives 1.15625. On
    // the ring the gap from 8 at index 4 to 4 at index 1 spans three steps over the end: index 5
    // has t = 1/3 and weight 7/27, index 0 has t = 2/3 and weight 20/27.
    const TCase cases[] = {
        {"Difference", {1, 4, 9, 16}, [](Block& b) { b.Difference(); }, {0, 3, 5, 7}},
        {"CumulativeSum", {1, 2, 3, -4}, [](Block& b) { b.CumulativeSum(); }, {1, 3, 6, 2}},
        {"ScaleBy", {1, -2, 0.5}, [](Block& b) { b.ScaleBy(-2); }, {-2, 4, -1}},
        {"Abs", {-1.5, 2, -0.0}, [](Block& b) { b.Abs(); }, {1.5, 2, 0}},
        {"SignedRoot", {4, -9, 0, 2.25}, [](Block& b) { b.SignedRoot(); }, {2, -3, 0, 1.5}},
        {"Clip with bounds in either order",
         {0, 2, 5, -1},
         [](Block& b) { b.Clip(3, 1); },
         {1, 2, 3, 1}},
        {"Clip with equal bounds fills", {0, 2, 5}, [](Block& b) { b.Clip(2, 2); }, {2, 2, 2}},
        {"Maximum", {1, 1, 1, 1}, [&](Block& b) { b.Maximum(other); }, {2, 1, 1, 4}},
        {"Maximum with a longer block", {5, -5}, [&](Block& b) { b.Maximum(other); }, {5, 0}},
        {"operator+=", {1, 1, 1, 1}, [&](Block& b) { b += other; }, {3, 1, 0, 5}},
        {"operator-=", {1, 1, 1, 1}, [&](Block& b) { b -= other; }, {-1, 1, 2, -3}},
        {"operator*= on signals", {1, 2, 3, 4}, [&](Block& b) { b *= other; }, {2, 0, -3, 16}},
        {"operator/= gives 0 where the divisor is 0",
         {4, 5, 3, 2},
         [&](Block& b) { b /= other; },
         {2, 0, -3, 0.5}},
        {"FillGapsLinear bridges inner gaps only",
         {0, 2, 0, 0, 8, 0},
         [](Block& b) { b.FillGapsLinear(); },
         {0, 2, 4, 6, 8, 0}},
        {"FillGapsSmooth follows 3t^2 - 2t^3",
         {1, 0, 0, 0, 2},
         [](Block& b) { b.FillGapsSmooth(false); },
         {1, 1.15625, 1.5, 1.84375, 2}},
        {"FillGapsSmooth on a ring bridges the wrap-around gap",
         {0, 4, 0, 0, 8, 0},
         [](Block& b) { b.FillGapsSmooth(true); },
         {8 - 4 * (20.0 / 27), 4, 4 + 4 * (7.0 / 27), 4 + 4 * (20.0 / 27), 8, 8 - 4 * (7.0 / 27)}},
        {"FillGapsSmooth on a ring with one value fills with it",
         {0, 0, 3, 0},
         [](Block& b) { b.FillGapsSmooth(true); },
         {3, 3, 3, 3}},
        {"FillGaps leaves a block of zeros alone",
         {0, 0, 0},
         [](Block& b) { b.FillGapsSmooth(true).FillGapsLinear(); },
         {0, 0, 0}},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The operations work in place, so every case gets a block of its own.
        Block block = MakeBlock(c.input);
        c.apply(block);
        // The loop below indexes the expected values by the block's size, so a mismatch has to
        // stop the test first.
        ASSERT_EQ(block.GetSize(), static_cast<int>(c.expected.size()));
        for (int i = 0; i < block.GetSize(); ++i)
            EXPECT_NEAR(block[i], c.expected[static_cast<std::size_t>(i)], 1e-12)
                << "element " << i;
    }
}

TEST(BlockOperations, ComplexProductPairsTheHalvesBinByBin)
{
    // Bins (1 + 3i) and (2 + 4i) times (5 + 7i) and (6 + 8i), element N/2 read as bin 0's
    // imaginary part as the layout stores it.
    Block block = MakeBlock({1, 2, 3, 4});
    Block other = MakeBlock({5, 6, 7, 8});
    // The domain selects the kind of product: blocks in the time domain are multiplied element by
    // element, as in the table above. Here (1 + 3i)(5 + 7i) = -16 + 22i goes to elements 0 and 2,
    // and (2 + 4i)(6 + 8i) = -20 + 40i to elements 1 and 3.
    block.m_eDomain = other.m_eDomain = dmComp;
    block *= other;
    EXPECT_THAT(Values(block), ElementsAre(-16, -20, 22, 40));
}

// The operators insist on equal sizes, unlike Maximum, which accepts a longer operand and uses as
// many elements as the block has.
TEST(BlockOperations, ArithmeticWithABlockOfAnotherSizeEndsTheProgram)
{
    const std::vector<std::function<void(Block&, const Block&)>> operators = {
        [](Block& a, const Block& b) { a += b; }, [](Block& a, const Block& b) { a -= b; },
        [](Block& a, const Block& b) { a *= b; }, [](Block& a, const Block& b) { a /= b; }};
    for (const auto& apply : operators)
    {
        Block a(4);
        const Block b(3);
        EXPECT_DEATH(apply(a, b), AssertionText("m_iSize==bOper.m_iSize"));
    }
}

TEST(BlockOperations, HistogramCountsIntoLimitedBinsWithoutClearing)
{
    const Block data = MakeBlock({-1, 0.2, 1.5, 2.7, 99, 1.99});
    // The first bin starts at 1 to show that counts are added. -1 and 0.2 go to bin 0, 1.5 and
    // 1.99 to bin 1, and 2.7 and the far too large 99 to the last bin.
    Block histogram = MakeBlock({1, 0, 0});
    histogram.m_dStart = 0.0;
    histogram.m_dStep = 1.0;
    Block& result = data.Histogram(histogram, 0, -1);
    EXPECT_EQ(&result, &histogram);
    EXPECT_THAT(Values(histogram), ElementsAre(3, 2, 2));

    // Start and step of the histogram block place the bins; the range limits the data.
    Block shifted(4);
    shifted.m_dStart = 10.0;
    shifted.m_dStep = 0.5;
    // The bin is the whole part of (value - 10) / 0.5, so 11.4 gives 2.8 and bin 2. The final 0 is
    // outside the range 0..3; counted, it would raise bin 0 to 2.
    MakeBlock({10.2, 10.6, 11.4, 11.6, 0}).Histogram(shifted, 0, 3);
    EXPECT_THAT(Values(shifted), ElementsAre(1, 1, 1, 1));
}

TEST(BlockOperations, ConvolveCentresTheKernel)
{
    Block impulse = MakeBlock({1, 0, 0, 0});
    Block kernel = MakeBlock({1, 2, 3});
    // The kernel's middle element 2 lands on the impulse and the 3 behind it. The 1 would land
    // before the first element and is dropped, and the block keeps its length.
    impulse.Convolve(kernel, nullptr, nullptr, 0);
    EXPECT_THAT(Values(impulse), ElementsAre(2, 3, 0, 0));

    // An even kernel reaches one element past its end, which counts as zero; the kernel's
    // range check is on again afterwards.
    Block ramp = MakeBlock({1, 2, 3});
    Block pair = MakeBlock({1, 1});
    // Switching the check off beforehand makes the last line meaningful: Convolve leaves it on and
    // does not restore the caller's setting.
    pair.SetCheckRange(false);
    ramp.Convolve(pair, nullptr, nullptr, 0);
    EXPECT_THAT(Values(ramp), ElementsAre(3, 5, 3));
    EXPECT_TRUE(pair.m_bDoCheckRange);
}

TEST(BlockOperations, ConvolveStopsWhenProgressSaysSo)
{
    struct TProgress
    {
        std::vector<int> indexes;
        // The first index at which the callback returns false, which ends the convolution.
        int iStopAt;
    } progress{{}, 4};
    // The lambda captures nothing, so it can be passed as a plain function pointer. Its state
    // travels through the void pointer, which must point to a TProgress.
    auto callback = [](void* pArg, int iIndex, int iSize)
    {
        auto* p = static_cast<TProgress*>(pArg);
        EXPECT_EQ(iSize, 8);
        p->indexes.push_back(iIndex);
        return iIndex < p->iStopAt;
    };
    Block block = MakeBlock({1, 1, 1, 1, 1, 1, 1, 1});
    Block kernel = MakeBlock({1, 1, 1});
    // The last argument asks for about four reports, so the callback comes every 8 / 4 = 2
    // elements, before the element at that index is computed.
    block.Convolve(kernel, callback, &progress, 4);
    EXPECT_THAT(progress.indexes, ElementsAre(0, 2, 4));
    // Elements from the stop on keep their old values.
    EXPECT_THAT(Values(block), ElementsAre(2, 3, 3, 3, 1, 1, 1, 1));
}
