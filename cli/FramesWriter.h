#pragma once

#include "sound/WaveWriter.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// Writes a result's interleaved stereo frames to a WAV stream while a pass makes them: the
// workers tell which frames are done, and a thread of its own writes each run of them once it
// is long enough, so that the file takes a few large writes from one thread while the workers
// go on. Frames told of again (a pass that renders twice) are written again, after their last
// telling, so the file ends with what the frames last held.
class TFramesWriter
{
public:
    // Starts the thread; throws std::system_error when it cannot be made.
    explicit TFramesWriter(TWaveStream& stream);
    // Stops the thread; without Finish first, nothing more is written.
    ~TFramesWriter();
    TFramesWriter(const TFramesWriter&) = delete;
    TFramesWriter& operator=(const TFramesWriter&) = delete;

    // The frames iFrom .. iTo - 1 at pFrames hold their values; from any thread. Throws
    // nothing: frames it could not note are written by Finish.
    void Ready(const std::int16_t* pFrames, std::int32_t iFrom, std::int32_t iTo) noexcept;

    // Writes what is left and stops the thread: afterwards every frame told of is in the file,
    // or a write failed and the stream fails its Commit. The iFrames frames at pFrames are the
    // whole result, written whole when some telling could not be noted.
    void Finish(const std::int16_t* pFrames, std::int32_t iFrames);

private:
    using TRun = std::pair<std::int32_t, std::int32_t>;

    void Run();
    // One round: the new tellings joined to the runs kept back, written where long enough
    // (every one of them when bLast).
    void WriteRuns(const std::int16_t* pFrames, std::vector<TRun>& kept, bool bLast);

    TWaveStream& m_Stream;
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    // Guarded by m_Mutex: the tellings not yet taken, how many frames they hold since the last
    // wake, the wakes so far, and the end.
    std::vector<TRun> m_Pending;
    const std::int16_t* m_pFrames = nullptr;
    std::int32_t m_iNewFrames = 0;
    std::uint64_t m_iWakes = 0;
    bool m_bFinishing = false;
    // Set by the destructor alone: the thread ends without writing.
    bool m_bDropped = false;
    // Also guarded by m_Mutex, and read by Finish once the thread has ended: a telling that
    // could not be noted or written.
    bool m_bLost = false;
    std::thread m_Thread;
};
