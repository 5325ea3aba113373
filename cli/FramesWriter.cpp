#include "cli/FramesWriter.h"

#include <algorithm>

namespace
{
// Frames told of before the thread wakes to write, and the shortest run written before the end:
// 1 MiB and 256 KiB of stereo 16-bit frames.
constexpr std::int32_t kWakeFrames = 1 << 18;
constexpr std::int32_t kShortestRun = 1 << 16;
} // namespace

TFramesWriter::TFramesWriter(TWaveStream& stream) : m_Stream(stream), m_Thread([this] { Run(); }) {}

TFramesWriter::~TFramesWriter()
{
    // When Finish has not stopped the thread, the pass ended by an exception and its frames may
    // be gone already: the thread stops without writing another byte.
    {
        const std::lock_guard<std::mutex> lock(m_Mutex);
        m_bFinishing = true;
        m_bDropped = true;
    }
    m_Wake.notify_one();
    if (m_Thread.joinable())
        m_Thread.join();
}

void TFramesWriter::Ready(const std::int16_t* pFrames, std::int32_t iFrom,
                          std::int32_t iTo) noexcept
{
    bool bWake = false;
    {
        const std::lock_guard<std::mutex> lock(m_Mutex);
        m_pFrames = pFrames;
        try
        {
            m_Pending.emplace_back(iFrom, iTo);
        }
        catch (...)
        {
            m_bLost = true;
            return;
        }
        m_iNewFrames += iTo - iFrom;
        bWake = m_iNewFrames >= kWakeFrames;
        if (bWake)
        {
            m_iNewFrames = 0;
            ++m_iWakes;
        }
    }
    if (bWake)
        m_Wake.notify_one();
}

void TFramesWriter::Finish(const std::int16_t* pFrames, std::int32_t iFrames)
{
    {
        const std::lock_guard<std::mutex> lock(m_Mutex);
        m_bFinishing = true;
    }
    m_Wake.notify_one();
    if (m_Thread.joinable())
        m_Thread.join();
    if (m_bLost && pFrames != nullptr)
        m_Stream.WriteValues(0, pFrames, 2 * iFrames);
}

void TFramesWriter::Run()
{
    std::vector<TRun> kept;
    std::uint64_t iWakesSeen = 0;
    for (bool bLast = false; !bLast;)
    {
        const std::int16_t* pFrames = nullptr;
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Wake.wait(lock, [&] { return m_bFinishing || m_iWakes != iWakesSeen; });
        if (m_bDropped)
            return;
        iWakesSeen = m_iWakes;
        bLast = m_bFinishing;
        pFrames = m_pFrames;
        try
        {
            kept.insert(kept.end(), m_Pending.begin(), m_Pending.end());
            m_Pending.clear();
            lock.unlock();
            WriteRuns(pFrames, kept, bLast);
        }
        catch (...)
        {
            // Out of memory for the runs: Finish writes the whole result instead.
            if (!lock.owns_lock())
                lock.lock();
            m_bLost = true;
            return;
        }
    }
}

void TFramesWriter::WriteRuns(const std::int16_t* pFrames, std::vector<TRun>& kept, bool bLast)
{
    std::sort(kept.begin(), kept.end());
    std::vector<TRun> runs;
    for (const TRun& range : kept)
    {
        if (!runs.empty() && range.first <= runs.back().second)
            runs.back().second = std::max(runs.back().second, range.second);
        else
            runs.push_back(range);
    }
    kept.clear();
    for (const auto& [iFrom, iTo] : runs)
    {
        if (bLast || iTo - iFrom >= kShortestRun)
            m_Stream.WriteValues(2 * iFrom, pFrames + 2 * static_cast<std::size_t>(iFrom),
                                 2 * (iTo - iFrom));
        else
            kept.push_back({iFrom, iTo});
    }
}
