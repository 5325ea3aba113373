#include "base/Parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <sched.h>
#include <unistd.h>

namespace
{
// Whether this thread is a helper, or a caller inside its run: a run it asks for cannot take
// the pool.
thread_local bool t_bInRun = false;

// A set of threads that sleep until a run wakes them, made as runs ask for them and kept, so
// that a run of a short pass does not pay for making its threads.
class TWorkerPool
{
public:
    // Runs work(0) on this thread and work(1) .. work(n - 1) on the pool's, n being iThreads or
    // as many as the pool could grow to, and returns once every call has returned; work must
    // not throw. False, with nothing run, while another run holds the pool or when this thread
    // is in a run.
    bool TryRun(int iThreads, const std::function<void(int)>& work)
    {
        if (t_bInRun)
            return false;
        const std::unique_lock<std::mutex> runLock(m_RunMutex, std::try_to_lock);
        if (!runLock.owns_lock())
            return false;
        {
            const std::lock_guard<std::mutex> lock(m_Mutex);
            m_iWanted = Grow(iThreads - 1);
            m_iPending = m_iWanted;
            m_pWork = &work;
            ++m_iRun;
        }
        m_WorkReady.notify_all();
        t_bInRun = true;
        work(0);
        t_bInRun = false;
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_WorkDone.wait(lock, [this] { return m_iPending == 0; });
        m_pWork = nullptr;
        return true;
    }

private:
    // Makes helpers until there are iHelpers, or no more can be made; returns how many there
    // are, at most iHelpers. With m_Mutex held.
    int Grow(int iHelpers) noexcept
    {
        try
        {
            while (static_cast<int>(m_Threads.size()) < iHelpers)
            {
                const int iWorker = static_cast<int>(m_Threads.size()) + 1;
                m_Threads.emplace_back([this, iWorker, iSeen = m_iRun] { Serve(iWorker, iSeen); });
            }
        }
        catch (...)
        {
            // Memory or the process's thread limit ran out: the run makes do with fewer.
        }
        return std::min(iHelpers, static_cast<int>(m_Threads.size()));
    }

    // The body of helper iWorker (1 or more); iSeen is the run it has already dealt with.
    void Serve(int iWorker, std::uint64_t iSeen) noexcept
    {
        t_bInRun = true;
        std::unique_lock<std::mutex> lock(m_Mutex);
        for (;;)
        {
            m_WorkReady.wait(lock, [&] { return m_iRun != iSeen; });
            iSeen = m_iRun;
            // A run that needs fewer threads than the pool has leaves the rest out; it cannot
            // end before every helper it wants has finished, so none of those misses it, and
            // m_pWork stays the run's own until then.
            if (iWorker > m_iWanted)
                continue;
            const std::function<void(int)>& work = *m_pWork;
            lock.unlock();
            work(iWorker);
            lock.lock();
            if (--m_iPending == 0)
                m_WorkDone.notify_one();
        }
    }

    std::mutex m_RunMutex; // held for a whole run
    // Guards everything below; the helpers sleep on m_WorkReady, the caller on m_WorkDone.
    std::mutex m_Mutex;
    std::condition_variable m_WorkReady;
    std::condition_variable m_WorkDone;
    std::vector<std::thread> m_Threads; // helper k is m_Threads[k - 1]
    const std::function<void(int)>* m_pWork = nullptr;
    std::uint64_t m_iRun = 0; // the number of the latest run
    int m_iWanted = 0;        // the helpers it wants
    int m_iPending = 0;       // those still working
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

// Runs work(0) on this thread and work(1) .. work(iThreads - 1) on threads made for the call,
// as many of them as can be made, and returns once all have returned; work must not throw.
void RunOnOwnThreads(int iThreads, const std::function<void(int)>& work)
{
    std::vector<std::thread> threads;
    try
    {
        threads.reserve(static_cast<std::size_t>(iThreads - 1));
        for (int iWorker = 1; iWorker < iThreads; ++iWorker)
            threads.emplace_back(work, iWorker);
    }
    catch (...)
    {
        // Memory or the process's thread limit ran out: the run makes do with fewer.
    }
    work(0);
    for (std::thread& thread : threads)
        thread.join();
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

void ShareParts(int iThreads, int iParts, const TPartWork& work)
{
    iThreads = std::min(iThreads, iParts);
    std::atomic<int> iNext{0};
    std::exception_ptr pFailure;
    const auto TakeParts = [&](int iWorker)
    {
        for (int iPart; (iPart = iNext.fetch_add(1, std::memory_order_relaxed)) < iParts;)
            work(iPart, iWorker);
    };
    // The calling thread's failure stops the handing out; the other workers finish the parts
    // they hold before it is passed on.
    const std::function<void(int)> worker = [&](int iWorker)
    {
        if (iWorker != 0)
            return TakeParts(iWorker);
        try
        {
            TakeParts(0);
        }
        catch (...)
        {
            iNext.store(iParts, std::memory_order_relaxed);
            pFailure = std::current_exception();
        }
    };
    if (iThreads <= 1)
        TakeParts(0);
    else if (!Pool().TryRun(iThreads, worker))
        RunOnOwnThreads(iThreads, worker);
    if (pFailure)
        std::rethrow_exception(pFailure);
}

void ParallelFrames(std::int32_t iTotal, int iThreads, const TFrameWork& work,
                    const TProgress& progress)
{
    if (iTotal <= 0)
        return;
    const int iCount = ResolveThreadCount(iThreads);
    const std::int64_t iUnit = UnitSize(iTotal, iCount);
    const std::int64_t iUnits = (iTotal + iUnit - 1) / iUnit;

    // Part p starts on a span of consecutive units of its own and, once that is used up, helps
    // with the others' spans in turn. The memory a span's frames write is then mostly touched
    // first by one thread: the kernel takes a lock per page table on a first touch, which
    // threads writing side by side would wait for.
    struct alignas(64) TSpan
    {
        std::atomic<std::int64_t> iNext; // the span's next unit
        std::int64_t iEnd;               // one past its last unit
    };
    const auto spans = std::make_unique<TSpan[]>(static_cast<std::size_t>(iCount));
    for (int w = 0; w < iCount; ++w)
    {
        spans[static_cast<std::size_t>(w)].iNext = iUnits * w / iCount;
        spans[static_cast<std::size_t>(w)].iEnd = iUnits * (w + 1) / iCount;
    }
    std::atomic<std::int64_t> iDone{0};

    // A report that threw: the workers take no more units, and the exception goes on to the
    // caller once they are all back.
    std::exception_ptr pStop;
    std::atomic<bool> bStopped{false};

    // Touched by worker 0, the calling thread, only.
    std::int64_t iPoint = 0;
    const auto ReportUpTo = [&](std::int64_t iFramesDone)
    {
        for (; iPoint < iTotal && iPoint < iFramesDone; iPoint += 0x10000)
            ReportProgress(progress, static_cast<std::int32_t>(iPoint), iTotal);
    };

    ShareParts(
        iCount, iCount,
        [&](int iPart, int iWorker)
        {
            for (int k = 0; k < iCount; ++k)
            {
                TSpan& span = spans[static_cast<std::size_t>((iPart + k) % iCount)];
                while (!bStopped.load(std::memory_order_relaxed))
                {
                    const std::int64_t iTaken = span.iNext.fetch_add(1);
                    if (iTaken >= span.iEnd)
                        break;
                    const std::int64_t iFrom = iTaken * iUnit;
                    const std::int64_t iTo = std::min<std::int64_t>(iFrom + iUnit, iTotal);
                    work(static_cast<std::int32_t>(iFrom), static_cast<std::int32_t>(iTo), iWorker);
                    const std::int64_t iNowDone = iDone.fetch_add(iTo - iFrom) + (iTo - iFrom);
                    if (iWorker != 0)
                        continue;
                    try
                    {
                        ReportUpTo(iNowDone);
                    }
                    catch (...)
                    {
                        pStop = std::current_exception();
                        bStopped.store(true, std::memory_order_relaxed);
                    }
                }
            }
        });
    if (pStop)
        std::rethrow_exception(pStop);
    ReportUpTo(iTotal);
}
