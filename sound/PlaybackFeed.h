#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// What the output stream's callback plays: one buffer of interleaved 16-bit frames, read from a
// position that runs on across swaps, once or round and round. A new buffer handed over while
// it plays takes over at the same frame position through a crossfade of FadeFrames(rate)
// frames (a hundredth of a second: 441 frames at 44,100 per second, 480 at 48,000). Over the
// j-th frame of the fade (j = 0 .. F - 1) every value is the old buffer's weighted
// (2F - 2j - 1) / 2F plus the new one's weighted (2j + 1) / 2F, rounded to the nearest integer
// with halves away from zero: a straight line between the two, never beyond either.
//
// Two threads share it. The owner's thread (the GUI) calls Begin, Hand, OldestInUse and
// SetLooping; the audio thread calls Fill. They meet only through atomics: Fill never waits,
// locks or allocates, and never releases anything. The buffers are the caller's: a buffer
// handed with serial s may be released once OldestInUse() is greater than s (the first buffer,
// given to Begin, has serial 0), and every buffer may be released once the stream has stopped.
class TPlaybackFeed
{
public:
    TPlaybackFeed() = default;
    TPlaybackFeed(const TPlaybackFeed&) = delete;
    TPlaybackFeed& operator=(const TPlaybackFeed&) = delete;

    static unsigned long FadeFrames(int iRate);

    // Before the stream starts (or after it stopped): plays iFrames frames from p, from frame 0.
    void Begin(const std::int16_t* p, unsigned long iFrames, int iChannels, int iRate, bool bLoop);
    // Owner's thread, while the stream runs: p (iFrames frames of the same channel count)
    // replaces what plays at the next frame the callback fills. A buffer handed earlier that
    // the callback has not taken yet is dropped unplayed. Returns the new buffer's serial.
    std::uint64_t Hand(const std::int16_t* p, unsigned long iFrames);
    // The smallest serial the callback may still read.
    std::uint64_t OldestInUse() const { return m_iOldestInUse.load(std::memory_order_acquire); }
    // Read by the callback each time it reaches the end of the buffer.
    void SetLooping(bool bLoop) { m_bLoop.store(bLoop, std::memory_order_release); }
    bool Looping() const { return m_bLoop.load(std::memory_order_acquire); }
    // Frames written by Fill since Begin, silence after the end included.
    std::uint64_t FramesFilled() const { return m_iFilled.load(std::memory_order_acquire); }

    // Audio thread: writes iFrames frames to pOut. False once the buffer has ended without
    // looping; the frames after the end are silence.
    bool Fill(std::int16_t* pOut, unsigned long iFrames);

private:
    struct TItem
    {
        const std::int16_t* p = nullptr;
        unsigned long iFrames = 0;
        std::uint64_t iSerial = 0;
    };

    void TakeHanded();

    // Owner's thread: the items handed and not yet known to be free.
    std::vector<std::unique_ptr<TItem>> m_Handed;
    std::uint64_t m_iLastSerial = 0;

    std::atomic<TItem*> m_pPending{nullptr};
    std::atomic<std::uint64_t> m_iOldestInUse{0};
    std::atomic<bool> m_bLoop{false};
    std::atomic<std::uint64_t> m_iFilled{0};

    // Audio thread only (and Begin before the stream runs).
    TItem m_Current;
    TItem m_Fading;
    bool m_bFading = false;
    unsigned long m_iFadeDone = 0;
    unsigned long m_iFadeFrames = 1;
    unsigned long m_iPosition = 0;
    int m_iChannels = 2;
    bool m_bEnded = false;
};
