// The thread helper under the fast renderers: every frame is handed out exactly once, to a
// worker that exists, and the progress points come in order on the calling thread.
#include "base/Parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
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

// Each worker index runs once per run, also when a run wants fewer threads than the pool holds
// after a larger one, and the calling thread is worker 0. More threads than cores take the path
// on which nobody spins; the runs around it, the one on which waiting threads spin.
TEST(RunOnThreadsTest, RunsEachWorkerOnceWithTheCallerFirst)
{
    const std::thread::id caller = std::this_thread::get_id();
    for (int iThreads : {7, 2, 5, 1, 3, ResolveThreadCount(0) + 2, 2})
    {
        std::vector<std::atomic<int>> runs(static_cast<std::size_t>(iThreads));
        std::atomic<bool> bCallerNotZero{false};
        RunOnThreads(iThreads,
                     [&](int iWorker)
                     {
                         ++runs[static_cast<std::size_t>(iWorker)];
                         if ((std::this_thread::get_id() == caller) != (iWorker == 0))
                             bCallerNotZero = true;
                     });
        for (int k = 0; k < iThreads; ++k)
            EXPECT_EQ(runs[static_cast<std::size_t>(k)], 1) << iThreads << " threads, worker " << k;
        EXPECT_FALSE(bCallerNotZero) << iThreads << " threads";
    }
}

// Runs that follow each other at once reach helpers that are still awake from the last one, and
// runs of different sizes leave some helpers out: no run may be missed, run twice by a helper or
// end before its helpers have finished.
TEST(RunOnThreadsTest, RunsInQuickSuccessionEachRunEveryWorkerOnce)
{
    std::vector<std::atomic<int>> runs(8);
    for (int iRun = 0; iRun < 3000; ++iRun)
    {
        const int iThreads = iRun % 3 == 0 ? 8 : 2 + iRun % 5;
        RunOnThreads(iThreads, [&](int iWorker) { ++runs[static_cast<std::size_t>(iWorker)]; });
        for (int k = 0; k < 8; ++k)
        {
            const int iExpected = k < iThreads ? 1 : 0;
            ASSERT_EQ(runs[static_cast<std::size_t>(k)].exchange(0), iExpected)
                << "run " << iRun << " of " << iThreads << " threads, worker " << k;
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
        ShareParts(iThreads, iParts, [&](int iPart) { ++done[static_cast<std::size_t>(iPart)]; });
        for (int k = 0; k < iParts; ++k)
            EXPECT_EQ(done[static_cast<std::size_t>(k)], 1)
                << iParts << " parts on " << iThreads << " threads, part " << k;
    };
    for (int iThreads : {1, 2, 7, ResolveThreadCount(0) + 2})
        for (int iParts : {0, 1, 2, 7, 100})
            Check(iThreads, iParts);

    RunOnThreads(3,
                 [&](int iWorker)
                 {
                     if (iWorker == 1)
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
            RunOnThreads(2,
                         [&](int iWorker)
                         {
                             if (iWorker != 0)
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
} // namespace
