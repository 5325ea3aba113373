#include "synthesis/Parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <sched.h>
#include <unistd.h>

namespace
{
// A fixed set of threads that wait for runs. Making a thread costs tens of microseconds here,
// as much as a short pass on many cores, so the threads are made once and kept.
class TWorkerPool
{
public:
    void Run(int iThreads, const std::function<void(int)>& work)
    {
        const std::lock_guard<std::mutex> runLock(m_RunMutex);
        const int iHelpers = iThreads - 1;
        {
            const std::lock_guard<std::mutex> lock(m_Mutex);
            while (static_cast<int>(m_Threads.size()) < iHelpers)
            {
                const int iWorker = static_cast<int>(m_Threads.size()) + 1;
                m_Threads.emplace_back([this, iWorker, iSeen = m_iGeneration]
                                       { Serve(iWorker, iSeen); });
            }
            m_pWork = &work;
            m_iWanted = iHelpers;
            m_iPending = iHelpers;
            ++m_iGeneration;
        }
        m_WorkReady.notify_all();
        work(0);
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_WorkDone.wait(lock, [this] { return m_iPending == 0; });
        m_pWork = nullptr;
    }

private:
    // The body of helper iWorker (1 or more); iSeen is the run it has already dealt with.
    void Serve(int iWorker, std::uint64_t iSeen)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        for (;;)
        {
            m_WorkReady.wait(lock, [&] { return m_iGeneration != iSeen; });
            iSeen = m_iGeneration;
            // A run that needs fewer threads than the pool has leaves the rest asleep; it cannot
            // end before every helper it wants has finished, so none of those misses it.
            if (iWorker > m_iWanted)
                continue;
            const std::function<void(int)>* pWork = m_pWork;
            lock.unlock();
            (*pWork)(iWorker);
            lock.lock();
            if (--m_iPending == 0)
                m_WorkDone.notify_one();
        }
    }

    std::mutex m_RunMutex; // held for a whole run
    std::mutex m_Mutex;    // guards everything below
    std::condition_variable m_WorkReady;
    std::condition_variable m_WorkDone;
    std::vector<std::thread> m_Threads; // helper k is m_Threads[k - 1]
    const std::function<void(int)>* m_pWork = nullptr;
    std::uint64_t m_iGeneration = 0; // counts the runs
    int m_iWanted = 0;               // helpers taking part in the current run
    int m_iPending = 0;              // of those, the ones still working
};

// The pool is never destroyed: its threads sleep until the process ends. A child made by fork
// has none of its parent's threads, so it starts a pool of its own and leaves the copy alone.
TWorkerPool& Pool()
{
    static std::mutex mutex;
    static TWorkerPool* pPool = nullptr;
    static pid_t iOwner = 0;
    const std::lock_guard<std::mutex> lock(mutex);
    if (pPool == nullptr || iOwner != ::getpid())
    {
        pPool = new TWorkerPool;
        iOwner = ::getpid();
    }
    return *pPool;
}

// Frames per unit: about sixteen units per thread, so that threads that finish early take over
// the remaining ones, but never so few frames that handing them out costs more than the work.
std::int64_t UnitSize(std::int64_t iTotal, int iThreads)
{
    constexpr std::int64_t Granule = 64;
    const std::int64_t iWanted = (iTotal + 16 * iThreads - 1) / (16 * iThreads);
    const std::int64_t iRounded = (iWanted + Granule - 1) / Granule * Granule;
    return std::clamp<std::int64_t>(iRounded, Granule, 4096);
}
} // namespace

int ResolveThreadCount(int iThreads)
{
    if (iThreads > 0)
        return iThreads;
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (::sched_getaffinity(0, sizeof(cpus), &cpus) == 0)
        return std::max(1, CPU_COUNT(&cpus));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void RunOnThreads(int iThreads, const std::function<void(int iWorker)>& work)
{
    if (iThreads <= 1)
    {
        work(0);
        return;
    }
    Pool().Run(iThreads, work);
}

void ParallelFrames(std::int32_t iTotal, int iThreads, const TFrameWork& work,
                    const TProgress& progress)
{
    if (iTotal <= 0)
        return;
    const int iCount = ResolveThreadCount(iThreads);
    const std::int64_t iUnit = UnitSize(iTotal, iCount);
    std::atomic<std::int64_t> iNext{0};
    std::atomic<std::int64_t> iDone{0};

    // Touched by worker 0, the calling thread, only.
    std::int64_t iPoint = 0;
    const auto ReportUpTo = [&](std::int64_t iFramesDone)
    {
        for (; iPoint < iTotal && iPoint < iFramesDone; iPoint += 0x10000)
            ReportProgress(progress, static_cast<std::int32_t>(iPoint), iTotal);
    };

    RunOnThreads(iCount,
                 [&](int iWorker)
                 {
                     for (;;)
                     {
                         const std::int64_t iFrom = iNext.fetch_add(iUnit);
                         if (iFrom >= iTotal)
                             break;
                         const std::int64_t iTo = std::min<std::int64_t>(iFrom + iUnit, iTotal);
                         work(static_cast<std::int32_t>(iFrom), static_cast<std::int32_t>(iTo),
                              iWorker);
                         const std::int64_t iNowDone = iDone.fetch_add(iTo - iFrom) + (iTo - iFrom);
                         if (iWorker == 0)
                             ReportUpTo(iNowDone);
                     }
                 });
    ReportUpTo(iTotal);
}
