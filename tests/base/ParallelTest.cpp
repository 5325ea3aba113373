// The worker pool: every part and every frame is handed out exactly once, to a worker that
// exists, and the progress points of a pass come in order on the calling thread.
#include "base/Parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace
{
class ParallelFramesTest : public ::testing::TestWithParam<std::tuple<std::int32_t, int>>
{
};

TEST_P(ParallelFramesTest, HandsOutEveryFrameOnceAndReportsInOrder)
{
    const std::int32_t iTotal = std::get<0>(GetParam());
    const int iThreads = std::get<1>(GetParam());
    const auto counts = std::make_unique<std::atomic<int>[]>(static_cast<std::size_t>(iTotal) + 1);
    std::atomic<bool> bBadWorker{false};
    std::atomic<bool> bBadRange{false};
    std::vector<std::pair<std::int32_t, std::int32_t>> calls;
    const std::thread::id caller = std::this_thread::get_id();
    bool bOtherThread = false;

    ParallelFrames(
        iTotal, iThreads,
        [&](std::int32_t iFrom, std::int32_t iTo, int iWorker)
        {
            if (iWorker < 0 || iWorker >= iThreads)
                bBadWorker = true;
            if (iFrom < 0 || iTo > iTotal || iFrom >= iTo)
                bBadRange = true;
            for (std::int32_t i = iFrom; i < iTo && !bBadRange; ++i)
                ++counts[static_cast<std::size_t>(i)];
        },
        [&](std::int32_t iIndex, std::int32_t iOf)
        {
            calls.emplace_back(iIndex, iOf);
            bOtherThread = bOtherThread || std::this_thread::get_id() != caller;
        });

    EXPECT_FALSE(bBadWorker);
    ASSERT_FALSE(bBadRange);
    for (std::int32_t i = 0; i < iTotal; ++i)
        ASSERT_EQ(counts[static_cast<std::size_t>(i)], 1) << "frame " << i;
    std::vector<std::pair<std::int32_t, std::int32_t>> expected;
    for (std::int32_t i = 0; i < iTotal; i += 65536)
        expected.emplace_back(i, iTotal);
    EXPECT_EQ(calls, expected);
    EXPECT_FALSE(bOtherThread);
}

INSTANTIATE_TEST_SUITE_P(Totals, ParallelFramesTest,
                         ::testing::Combine(::testing::Values(0, 1, 63, 64, 65, 4099, 65536, 65537,
                                                              300001),
                                            ::testing::Values(1, 2, 3, 7)));

// Every part is done once, by a worker in range, and no worker holds two parts at once; the
// calling thread is worker 0, and only it. The sizes grow and shrink, so that a run wants fewer
// threads than the pool holds after a larger one, and more threads than cores take the path on
// which nobody spins.
TEST(SharePartsTest, DoesEveryPartOnceWithEachWorkerOnOneThread)
{
    const std::thread::id caller = std::this_thread::get_id();
    for (int iThreads : {7, 2, 5, 1, 3, ResolveThreadCount(0) + 2, 2})
        for (int iParts : {iThreads, 3 * iThreads + 1})
        {
            std::vector<std::atomic<int>> done(static_cast<std::size_t>(iParts));
            std::vector<std::atomic<bool>> busy(static_cast<std::size_t>(iThreads));
            std::atomic<bool> bBadWorker{false};
            std::atomic<bool> bCallerNotZero{false};
            std::atomic<bool> bOverlap{false};
            ShareParts(iThreads, iParts,
                       [&](int iPart, int iWorker)
                       {
                           if (iWorker < 0 || iWorker >= iThreads)
                           {
                               bBadWorker = true;
                               return;
                           }
                           if ((std::this_thread::get_id() == caller) != (iWorker == 0))
                               bCallerNotZero = true;
                           if (busy[static_cast<std::size_t>(iWorker)].exchange(true))
                               bOverlap = true;
                           ++done[static_cast<std::size_t>(iPart)];
                           std::this_thread::yield();
                           busy[static_cast<std::size_t>(iWorker)] = false;
                       });
            for (int k = 0; k < iParts; ++k)
                EXPECT_EQ(done[static_cast<std::size_t>(k)], 1)
                    << iParts << " parts on " << iThreads << " threads, part " << k;
            EXPECT_FALSE(bBadWorker) << iThreads << " threads";
            EXPECT_FALSE(bCallerNotZero) << iThreads << " threads";
            EXPECT_FALSE(bOverlap) << iThreads << " threads";
        }
}

// Runs that follow each other at once reach helpers that are still awake from the last one, and
// runs of different sizes leave some helpers out: no part may be missed, done twice, or still
// be in hand when its run returns.
TEST(SharePartsTest, RunsInQuickSuccessionEachDoEveryPartOnce)
{
    std::vector<std::atomic<int>> done(16);
    for (int iRun = 0; iRun < 3000; ++iRun)
    {
        const int iThreads = iRun % 3 == 0 ? 8 : 2 + iRun % 5;
        const int iParts = iRun % 2 == 0 ? iThreads : 16;
        ShareParts(iThreads, iParts,
                   [&](int iPart, int) { ++done[static_cast<std::size_t>(iPart)]; });
        for (int k = 0; k < 16; ++k)
        {
            const int iExpected = k < iParts ? 1 : 0;
            ASSERT_EQ(done[static_cast<std::size_t>(k)].exchange(0), iExpected)
                << "run " << iRun << " of " << iParts << " parts on " << iThreads
                << " threads, part " << k;
        }
    }
}

// Every part is done exactly once, whatever the number of parts and threads, with or without
// the pool: called alone, from inside a run of the pool (which it cannot take), and while
// another thread's run holds the pool, which it must not wait for.
TEST(SharePartsTest, DoesEveryPartOnceAndNeverWaitsForTheRunThatHoldsThePool)
{
    const auto Check = [](int iThreads, int iParts)
    {
        std::vector<std::atomic<int>> done(static_cast<std::size_t>(iParts));
        ShareParts(iThreads, iParts,
                   [&](int iPart, int) { ++done[static_cast<std::size_t>(iPart)]; });
        for (int k = 0; k < iParts; ++k)
            EXPECT_EQ(done[static_cast<std::size_t>(k)], 1)
                << iParts << " parts on " << iThreads << " threads, part " << k;
    };
    for (int iThreads : {1, 2, 7, ResolveThreadCount(0) + 2})
        for (int iParts : {0, 1, 2, 7, 100})
            Check(iThreads, iParts);

    ShareParts(3, 3,
               [&](int iPart, int)
               {
                   if (iPart == 1)
                       Check(4, 50);
               });

    // The other run lasts until the parts are done, or gives up after a minute, in which case
    // ShareParts waited for it.
    std::atomic<bool> bPartsDone{false};
    std::atomic<bool> bRunHolds{false};
    std::atomic<bool> bRunGaveUp{false};
    std::thread holder(
        [&]
        {
            ShareParts(2, 2,
                       [&](int iPart, int)
                       {
                           if (iPart != 0)
                               return;
                           bRunHolds = true;
                           const auto end =
                               std::chrono::steady_clock::now() + std::chrono::minutes(1);
                           while (!bPartsDone && std::chrono::steady_clock::now() < end)
                               std::this_thread::yield();
                           bRunGaveUp = !bPartsDone;
                       });
        });
    while (!bRunHolds)
        std::this_thread::yield();
    Check(4, 50);
    bPartsDone = true;
    holder.join();
    EXPECT_FALSE(bRunGaveUp);
}

// A part that throws on the calling thread stops the handing out, and the exception reaches the
// caller only once the parts the other workers hold are finished. The calling thread's part
// throws once every other worker holds a part (or after a minute), and those hold theirs until
// it has thrown and a while longer, so that a return that did not wait for them would find them
// unfinished.
TEST(SharePartsTest, AFailureOnTheCallingThreadReachesTheCallerAfterTheOthersFinish)
{
    const std::thread::id caller = std::this_thread::get_id();
    for (int iThreads : {1, 4})
    {
        std::atomic<bool> bCallerTook{false};
        std::atomic<int> iStarted{0};
        std::atomic<int> iFinished{0};
        const auto Part = [&](int, int)
        {
            if (std::this_thread::get_id() == caller)
            {
                const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
                while (iStarted < iThreads - 1 && std::chrono::steady_clock::now() < end)
                    std::this_thread::yield();
                bCallerTook = true;
                throw std::runtime_error("part failed");
            }
            ++iStarted;
            while (!bCallerTook)
                std::this_thread::yield();
            for (int i = 0; i < 1000; ++i)
                std::this_thread::yield();
            ++iFinished;
        };
        EXPECT_THROW(ShareParts(iThreads, 100, Part), std::runtime_error);
        EXPECT_EQ(iStarted, iThreads - 1);
        EXPECT_EQ(iFinished, iStarted) << iThreads << " threads";
    }
}
} // namespace
