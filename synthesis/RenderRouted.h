#pragma once

#include "base/Progress.h"
#include "signal/Block.h"
#include "sound/SampleBuffer.h"
#include "sound/WaveSound.h"
#include "synthesis/Cardioid.h"
#include "synthesis/Routers.h"

#include <functional>

// The Motion page's values that the routed pass reads, in the units the user types.
struct TRoutedSettings
{
    double dBaseCm = 18;     // distance between the receivers
    double dMinDistCm = 30;  // the smallest distance fading divides by
    bool bDirection = false; // cardioid receivers
    double dAngleDeg = 30;   // each receiver's axis, turned forward from straight out
    bool bFading = false;    // amplitude falls as 1/distance
};

// What a routed pass fixes from its settings before the first frame, in the units it computes
// with.
struct TRoutedGeometry
{
    double dRate;      // samples per second
    double dHalfBase;  // metres from the origin to each receiver
    double dMinDist;   // metres
    double dLeftAxis;  // radians from +x
    double dRightAxis; // radians from +x
    bool bDirection;
    bool bFading;
};

// The set-up of a routed pass, one for the reference and the fast pass alike: the router for
// the source's duration (null when no source is loaded or the page makes none), the geometry,
// and the frames between the points of a delay curve of iCurvePoints points that the pass
// writes (0: none).
struct TRoutedSetup
{
    std::unique_ptr<TRouter> pRouter;
    TRoutedGeometry geometry;
    std::int32_t iStep;
};
TRoutedSetup SetUpRoutedPass(const TWaveSound& source, const TRouteSettings& route,
                             const TRoutedSettings& settings, std::int32_t iCurvePoints);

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

// Told, on the worker threads, that the frames iFrom .. iTo - 1 of the result being made
// (pFrames: its interleaved 16-bit frames) hold their values, so that they can be written out
// while the others are made. A pass that renders the frames twice tells of each of them again
// after writing it again; the last telling of a frame comes after its last change.
using TFramesReady =
    std::function<void(const std::int16_t* pFrames, std::int32_t iFrom, std::int32_t iTo)>;

// The buffer RenderRouted gives, for a caller that does not want the frames as Blocks (the
// command line): the pass then holds only the source and the buffer. A scale other than 1 (an
// overshoot, or fading) renders the frames a second time. ready, when given, hears of the frames
// as they are made.
TSampleBuffer RenderRoutedSamples(const TWaveSound& source, const TRouteSettings& route,
                                  const TRoutedSettings& settings, Block& manualDelays,
                                  const TProgress& progress = {}, int iThreads = 0,
                                  const TFramesReady& ready = {});

// The same pass frame by frame on the calling thread: the plain statement of what RenderRouted
// computes, kept to check it against.
TSampleBuffer RenderRoutedReference(const TWaveSound& source, const TRouteSettings& route,
                                    const TRoutedSettings& settings, Block& leftBlock,
                                    Block& rightBlock, Block& manualDelays,
                                    const TProgress& progress = {});
