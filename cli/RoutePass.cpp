// The route command's fast pass: every core, the frames in lanes, a progress bar.
#include "cli/RoutePass.h"

#include "cli/CliSupport.h"

#include "synthesis/InPieces.h"

TRoutePassResult RenderRoutePass(const TWaveSound& source, const TRouteSettings& route,
                                 const TRoutedSettings& settings, bool bValues,
                                 const TFramesReady& ready, [[maybe_unused]] Block& left,
                                 [[maybe_unused]] Block& right, Block& delays)
{
    TRoutePassResult result;
    if (bValues)
    {
        // The values are rendered again, piece by piece, as the file takes them.
        double dScale = 1.0;
        result.buffer =
            RenderRoutedInPieces(source, route, settings, delays, dScale, MakeProgressBar("route"));
        if (result.buffer)
            result.values = RoutedValuePieces(source, route, settings, dScale);
        return result;
    }
    // Without the Blocks the pass holds no more than the source and the result.
    result.buffer =
        RenderRoutedSamples(source, route, settings, delays, MakeProgressBar("route"), 0, ready);
    result.bToldFrames = static_cast<bool>(ready);
    return result;
}
