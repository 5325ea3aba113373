#pragma once

#include "base/Progress.h"

#include <cstdint>
#include <functional>

// The threads a pass runs on: iThreads when it is positive, otherwise one per core this process
// may run on (at least 1).
int ResolveThreadCount(int iThreads);

// Runs work(iWorker) on iThreads threads at once and returns when every call has returned. The
// calling thread is worker 0; workers 1 .. iThreads - 1 come from a pool of threads that is made
// on first use, grows to the largest count asked for and lives until the process ends. One run
// at a time: a second caller waits for the first run to end. work must not start a run itself.
void RunOnThreads(int iThreads, const std::function<void(int iWorker)>& work);

// Runs work(iFirst, iEnd) on iThreads threads made for the call, each over its own consecutive
// part of 0 .. iCount - 1, and returns when all are done; with one thread it runs in place. For
// work that may run while a pass holds the pool (a spectrum analysis): it never waits for
// another run. When no more threads can be made, the calling thread does the parts that have
// none.
void RunOnOwnThreads(int iThreads, int iCount,
                     const std::function<void(int iFirst, int iEnd)>& work);

// Runs work(iPart) once for each of the parts 0 .. iParts - 1, handed out one at a time to at
// most iThreads threads, and returns when all are done; work must not throw. The threads are
// the pool's when no run holds it, so that a pass that follows finds them awake, and made for
// the call otherwise, so that this never waits for another run (a file read while a pass
// renders). With one part or one thread, or when no thread can be made, the calling thread does
// the parts left.
void ShareParts(int iThreads, int iParts, const std::function<void(int iPart)>& work);

// Work on the frames iFrom .. iTo - 1 of a pass, done by worker iWorker.
using TFrameWork = std::function<void(std::int32_t iFrom, std::int32_t iTo, int iWorker)>;

// Splits the frames 0 .. iTotal - 1 into consecutive units, hands them out to
// ResolveThreadCount(iThreads) workers (each first takes the units of a stretch of frames of its
// own, then helps with the rest) and returns when all are done; each frame belongs to exactly
// one call of work. The progress points of a pass (0, 65536, 131072, ... below iTotal)
// are reported in increasing order on the calling thread, each once at least that many frames
// plus one are done, and all of them before the return; the end report is left to the caller.
void ParallelFrames(std::int32_t iTotal, int iThreads, const TFrameWork& work,
                    const TProgress& progress = {});
