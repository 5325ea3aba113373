#pragma once

// The pass the route command renders with, chosen when the program is linked. kirvane-render
// links RoutePass.cpp, the fast pass on every core; the benchmarks' kirvane-render-reference
// links bench/RouteReferencePass.cpp in its place, the scalar reference pass on one thread, so
// that the two programs differ in the pass alone and share its reading and writing.

#include "signal/Block.h"
#include "sound/SampleBuffer.h"
#include "sound/SoundFile.h"
#include "sound/WaveSound.h"
#include "synthesis/RenderRouted.h"

// What the pass gives the command: the two-channel result, and whether ready heard of every
// frame as the pass made it (when it did not, the caller writes the whole result afterwards).
struct TRoutePassResult
{
    TSampleBuffer buffer;
    bool bToldFrames = false;
    // With bValues, the values before truncation as pieces, when the pass gives them so rather
    // than in left and right.
    TValuePieces values;
};

// The route's result for the source's channel. bValues: the caller writes the values before
// their truncation to 16 bits, which the pass leaves in left and right or in the result's
// values; otherwise only the
// buffer is wanted, and ready, when set, may hear of the frames as they are made. delays
// receives the route's delay curve at its points, as the Motion page's pass writes it.
TRoutePassResult RenderRoutePass(const TWaveSound& source, const TRouteSettings& route,
                                 const TRoutedSettings& settings, bool bValues,
                                 const TFramesReady& ready, Block& left, Block& right,
                                 Block& delays);
