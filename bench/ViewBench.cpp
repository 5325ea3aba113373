// Repainting the Motion view at the design size through the windows' QPainter canvas, at the
// default scale of 5 m and at 1e6 m and 1e300 m, side by side: a huge scale must cost about
// what the default costs (the grid is bounded by the box, not by the scale).
#include "synthesis/Routers.h"
#include "synthesis/Views.h"
#include "ui/QtCanvas.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
void RepaintMotionView(benchmark::State& state, double dScale)
{
    QImage picture(273, 291, QImage::Format_RGB32);
    TRouteSettings route;
    route.ePage = rpCircle;
    const std::unique_ptr<TRouter> router = MakeRouterFrom(route, 0);
    TMotionViewValues values;
    values.dScaleX = dScale;
    values.dScaleY = dScale;
    values.pRouter = router.get();
    values.bDirection = true;
    for (auto _ : state)
    {
        QPainter painter(&picture);
        TQtCanvas canvas(painter);
        DrawMotionView(canvas, {0, 0, 273, 291}, values);
        benchmark::DoNotOptimize(picture.constBits());
    }
}
} // namespace

BENCHMARK_CAPTURE(RepaintMotionView, scale_5, 5.0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RepaintMotionView, scale_1e6, 1e6)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RepaintMotionView, scale_1e300, 1e300)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
