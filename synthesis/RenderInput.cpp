/*
 * Picks the manual or the route renderer for one input and passes the caller's blocks straight
 * through.
 */
#include "synthesis/RenderInput.h"

#include "synthesis/RenderManual.h"

TSampleBuffer RenderInput(const TRenderInput& input, Block& leftBlock, Block& rightBlock,
                          Block& delays, const TProgress& progress, int iThreads)
{
    if (input.bManual)
        return RenderManual(*input.pSound, input.delays, leftBlock, rightBlock, progress, iThreads);
    // The route overwrites points, so it works on a copy.
    delays = Block(input.delays);
    return RenderRouted(*input.pSound, input.route, input.settings, leftBlock, rightBlock, delays,
                        progress, iThreads);
}
