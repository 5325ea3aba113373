#pragma once

#include "signal/Block.h"
#include "sound/SampleBuffer.h"
#include "sound/WaveSound.h"
#include "synthesis/Cardioid.h"
#include "synthesis/Progress.h"
#include "synthesis/Routers.h"

// The Motion page's values that the routed pass reads, in the units the user types.
struct TRoutedSettings
{
    double dBaseCm = 18;     // distance between the receivers
    double dMinDistCm = 30;  // the smallest distance fading divides by
    bool bDirection = false; // cardioid receivers
    double dAngleDeg = 30;   // each receiver's axis, turned forward from straight out
    bool bFading = false;    // amplitude falls as 1/distance
};

// What two receivers on the x axis, dBaseCm apart, hear while the source's first channel moves
// along the route: a two-channel buffer as long as the source, at its rate, or none when no
// source is loaded or the route page makes no router. leftBlock and rightBlock receive the
// scaled signals as doubles; the points of manualDelays that the pass reaches receive the
// route's path difference (right minus left) in centimetres. The frames are spread over
// iThreads threads (0: one per core) and computed several at once (synthesis/FastRender.cpp);
// the calling thread waits for the whole pass and alone reports progress. Every value is the
// one RenderRoutedReference gives, bit for bit.
TSampleBuffer RenderRouted(const TWaveSound& source, const TRouteSettings& route,
                           const TRoutedSettings& settings, Block& leftBlock, Block& rightBlock,
                           Block& manualDelays, const TProgress& progress = {}, int iThreads = 0);

// The same pass frame by frame on the calling thread: the plain statement of what RenderRouted
// computes, kept to check it against.
TSampleBuffer RenderRoutedReference(const TWaveSound& source, const TRouteSettings& route,
                                    const TRoutedSettings& settings, Block& leftBlock,
                                    Block& rightBlock, Block& manualDelays,
                                    const TProgress& progress = {});
