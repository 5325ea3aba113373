#pragma once

#include "base/Progress.h"
#include "signal/Block.h"
#include "sound/SampleBuffer.h"
#include "sound/WaveSound.h"
#include "synthesis/RenderRouted.h"
#include "synthesis/Routers.h"

#include <memory>

// What the main window's result is rendered from, read from the window at one moment and never
// changed afterwards: the source (shared with the window, which puts a new source in its place
// rather than changing the one it has), the renderer that the active page chooses, the route
// and the receivers' settings, and the manual delay curve. A scene's source is rendered from
// one too.
struct TRenderInput
{
    std::shared_ptr<const TWaveSound> pSound;
    bool bManual = false;
    TRouteSettings route;
    TRoutedSettings settings;
    Block delays;
};

// Renders the input with its renderer into leftBlock and rightBlock. A route starts delays as
// the input's curve and writes the path difference into the points it reaches; the manual
// renderer reads the input's curve and leaves delays alone. The buffer is the caller's. The
// frames are spread over iThreads threads (0: one per core); the result does not depend on it.
TSampleBuffer RenderInput(const TRenderInput& input, Block& leftBlock, Block& rightBlock,
                          Block& delays, const TProgress& progress = {}, int iThreads = 0);
