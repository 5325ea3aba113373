// The route pass of kirvane-render-reference, the benchmarks' build of the command: the scalar
// reference pass on the calling thread, linked in place of cli/RoutePass.cpp, so that the
// benchmark times the same reading and writing around the plain statement of the pass. It
// keeps the frames as Blocks whatever the format, tells no one of its frames (the file is
// written after the pass) and shows no progress.
#include "cli/RoutePass.h"

TRoutePassResult RenderRoutePass(const TWaveSound& source, const TRouteSettings& route,
                                 const TRoutedSettings& settings, bool /*bValues*/,
                                 const TFramesReady& /*ready*/, Block& left, Block& right,
                                 Block& delays)
{
    TRoutePassResult result;
    result.buffer = RenderRoutedReference(source, route, settings, left, right, delays);
    return result;
}
