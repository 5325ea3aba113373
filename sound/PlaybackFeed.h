#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// What the output stream's callback plays: one buffer of interleaved 16-bit frames, read from a
// position that runs on across swaps, once or round and round. A new buffer handed over while
// it plays takes over at the same frame position through a crossfade of FadeFrames(rate)
// frames (a hundredth of a second: 441 frames at 44,100 per second, 480 at 48,000). Over the
// j-th frame of a fade of F frames (j = 0 .. F - 1) every value is the old sound's weighted
// (2F - 2j - 1) / 2F plus the new one's weighted (2j + 1) / 2F, rounded to the nearest integer
// with halves away from zero: a straight line between the two, never beyond either.
//
// Looping joins the end of a round to the start of the next with the same fade: the last L
// frames of the buffer fade into its first L, and the next round goes on from frame L, so that
// after the first round each round is L frames shorter than the buffer. L is FadeFrames(rate),
// or half the buffer when that is shorter. A buffer played once, or the last round after
// SetLooping(false), plays exactly as it is; a wrap already fading when the loop is turned off
// completes, and the round it leads into plays to its end. While looping, a buffer handed over
// so late in the round that its fade would run into the wrap (or beyond its own end, when it
// is shorter) fades in from its own first frame instead, in place of the wrap; a buffer handed
// during a fade waits for its end.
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
    // Fades from `from`, read on from iFromPosition, into the current buffer over iLength frames
    // (none: the current buffer plays on at once).
    void StartFade(const TItem& from, unsigned long iFromPosition, unsigned long iLength);
    // The current buffer's last frames fade into its first.
    void StartWrap();
    // The fade of a wrap for a buffer of iFrames frames.
    unsigned long WrapFrames(unsigned long iFrames) const;

    // Owner's thread: the items handed and not yet known to be free.
    std::vector<std::unique_ptr<TItem>> m_Handed;
    std::uint64_t m_iLastSerial = 0;

    std::atomic<TItem*> m_pPending{nullptr};
    std::atomic<std::uint64_t> m_iOldestInUse{0};
    std::atomic<bool> m_bLoop{false};
    std::atomic<std::uint64_t> m_iFilled{0};

    // Audio thread only (and Begin before the stream runs).
    TItem m_Current;
    // The sound that fades out, and where it is read: the current buffer's position for a
    // hand-over, the buffer's tail for a wrap.
    TItem m_Fading;
    unsigned long m_iFadingPosition = 0;
    bool m_bFading = false;
    unsigned long m_iFadeDone = 0;
    unsigned long m_iFadeLength = 1;
    unsigned long m_iFadeFrames = 1;
    unsigned long m_iPosition = 0;
    int m_iChannels = 2;
    bool m_bEnded = false;
};
