#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The program's one wave-output player: one buffer of 16-bit values, played once (or looped) on
// the default output device, which a new buffer may replace while it plays. The player does not
// own or copy the buffers: it reads the caller's values while the sound plays, so they must stay
// alive and unchanged until StopPlayback has returned, or, for a buffer that has been replaced,
// until PlaybackOldestInUse says it is free. The stream's callback only reads: it never locks,
// allocates or releases (sound/PlaybackFeed.h has the hand-over and the crossfade).
//
// Call StartPlayback, StopPlayback and IsPlaying from one thread (the GUI thread).

// Starts playing n interleaved values of iChannels (1 or 2) channels at iRate samples per second.
// True when the device accepted the buffer, and also, without using the new buffer, when a sound
// is already playing. False when there is no output device, it refuses the format or PortAudio
// (opened by the first start) cannot be loaded; then nothing was printed, nothing stays open,
// onDone is never called, and *pProblem (when given) says why in PortAudio's words ("Device
// unavailable" when there is no output device) or, for a missing or incomplete PortAudio, in the
// dynamic loader's. *pProblem is emptied by a start that returns true.
//
// After a successful start, onDone is called exactly once: when the device has played the whole
// buffer, or from StopPlayback when it stops the sound before that (but not when the program
// ends while it plays). It may run on the audio thread, so it must only hand the news on (for
// example post a queued call to the GUI thread) and must not call the player itself.
//
// With bLoop the sound goes round without a gap, its last hundredth of a second crossfaded into
// its first (sound/PlaybackFeed.h), until SetPlaybackLooping(false) lets it play to its end
// (onDone follows) or StopPlayback stops it.
bool StartPlayback(const std::int16_t* p, int n, int iChannels, int iRate,
                   std::function<void()> onDone, bool bLoop = false,
                   std::string* pProblem = nullptr);

// Hands n values of the same channel count to the sound that plays: at the next frame the stream
// asks for, it goes on from the same frame position in the new values (or from their start, when
// the fade would not end before the round does), crossfaded over a hundredth of a second. Returns
// the buffer's serial, 0 when nothing plays (nothing is handed). The buffer given to StartPlayback
// has serial 0.
std::uint64_t SwapPlayback(const std::int16_t* p, int n);
// Buffers whose serial is below this are no longer read and may be released.
std::uint64_t PlaybackOldestInUse();
// Whether the playing sound loops at its end; does nothing when nothing plays.
void SetPlaybackLooping(bool bLoop);
// Frames handed to the device since the start, silence after the end included.
std::uint64_t PlaybackFramesFed();

// Stops the device and closes it; the buffer is free when this returns, and onDone has run if
// the device had not reported the end already. Does nothing when nothing plays.
void StopPlayback();

// True from a successful StartPlayback until the next StopPlayback; reaching the end of the
// buffer alone does not change it.
bool IsPlaying();

// One playback of n values that a thread other than the audio thread waits for, as a front end
// without an event loop plays a result: the device's report of the end wakes the waiter.
class TWaitedPlayback
{
public:
    // StartPlayback without a loop; false, with the player's reason in problem, when the device
    // cannot be opened.
    bool Start(const std::int16_t* p, int n, int iChannels, int iRate, std::string& problem);
    // True once the device has played the whole buffer (or StopPlayback stopped it), waiting at
    // most timeout for that.
    bool WaitForEnd(std::chrono::milliseconds timeout);
    // Returns when the whole buffer has been played.
    void WaitForEnd();

private:
    struct TState;
    // Shared with the completion callback, which may outlive its caller by a moment.
    std::shared_ptr<TState> m_pState;
};
