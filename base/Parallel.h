#pragma once

#include "base/Progress.h"

#include <cstdint>
#include <functional>

// The threads a pass runs on: iThreads when it is positive, otherwise one per core this process
// may run on (at least 1).
int ResolveThreadCount(int iThreads);

// Work on part iPart of a run, done by worker iWorker.
using TPartWork = std::function<void(int iPart, int iWorker)>;

// Runs work(iPart, iWorker) once for each of the parts 0 .. iParts - 1, handed out in order, one
// at a time, to at most iThreads workers, and returns when all are done. Worker 0 is the calling
// thread, and a worker does one part at a time, so that state kept per worker (0 .. iThreads -
// 1) needs no lock. The other workers are the threads of a pool that is made on first use and
// lives until the process ends, when no other run holds it; otherwise, and when this is called
// from inside a run, they are threads made for the call. So a run never waits for another (a
// file read while a pass renders, a spectrum while a live view renders). When no thread can be
// made, the calling thread does the parts left. work must not throw: the program ends if it does.
void ShareParts(int iThreads, int iParts, const TPartWork& work);

// Work on the frames iFrom .. iTo - 1 of a pass, done by worker iWorker.
using TFrameWork = std::function<void(std::int32_t iFrom, std::int32_t iTo, int iWorker)>;

// Splits the frames 0 .. iTotal - 1 into consecutive units, hands them out to
// ResolveThreadCount(iThreads) workers as ShareParts does (each first takes the units of a
// stretch of frames of its own, then helps with the rest) and returns when all are done; each
// frame belongs to exactly one call of work. The progress points of a pass (0, 65536, 131072, ...
// below iTotal) are reported in increasing order on the calling thread, each once at least that
// many frames plus one are done, and all of them before the return; the end report is left to
// the caller. A report that throws stops the pass: the workers start no further frames, and the
// exception comes out of ParallelFrames once they have returned (the frames are then partly
// made), so that a front end can end a long pass on the user's interrupt.
void ParallelFrames(std::int32_t iTotal, int iThreads, const TFrameWork& work,
                    const TProgress& progress = {});
