// The route command's fast pass: every core, the frames in lanes, a progress bar.
#include "cli/RoutePass.h"

#include "cli/CliSupport.h"

TRoutePassResult RenderRoutePass(const TWaveSound& source, const TRouteSettings& route,
                                 const TRoutedSettings& settings, bool bValues,
                                 const TFramesReady& ready, Block& left, Block& right,
                                 Block& delays)
{
    TRoutePassResult result;
    if (bValues)
    {
        result.buffer =
            RenderRouted(source, route, settings, left, right, delays, MakeProgressBar("route"));
        return result;
    }
    // Without the Blocks the pass holds no more than the source and the result.
    result.buffer =
        RenderRoutedSamples(source, route, settings, delays, MakeProgressBar("route"), 0, ready);
    result.bToldFrames = static_cast<bool>(ready);
    return result;
}
