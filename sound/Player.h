#pragma once

#include <cstdint>
#include <functional>

// The program's one wave-output player: one buffer of 16-bit values, played once on the default
// output device. The player does not own or copy the buffer: it reads the caller's values while
// the sound plays, so they must stay alive and unchanged until StopPlayback has returned.
//
// Call StartPlayback, StopPlayback and IsPlaying from one thread (the GUI thread).

// Starts playing n interleaved values of iChannels (1 or 2) channels at iRate samples per second.
// True when the device accepted the buffer, and also, without using the new buffer, when a sound
// is already playing. False when there is no output device or it refuses the format; then
// nothing was printed, nothing stays open and onDone is never called.
//
// After a successful start, onDone is called exactly once: when the device has played the whole
// buffer, or from StopPlayback when it stops the sound before that (but not when the program
// ends while it plays). It may run on the audio thread, so it must only hand the news on (for
// example post a queued call to the GUI thread) and must not call the player itself.
bool StartPlayback(const std::int16_t* p, int n, int iChannels, int iRate,
                   std::function<void()> onDone);

// Stops the device and closes it; the buffer is free when this returns, and onDone has run if
// the device had not reported the end already. Does nothing when nothing plays.
void StopPlayback();

// True from a successful StartPlayback until the next StopPlayback; reaching the end of the
// buffer alone does not change it.
bool IsPlaying();
