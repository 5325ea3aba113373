// Live's edit-to-swap latency: from a click that moves the From point in the Motion view to the
// new result handed to the playing sound's callback, on the real main window (offscreen Qt,
// the sound going round into ALSA's file plugin over the null device, written to /dev/null).
// Sources of 4 s, 60 s and 10 min, mono at 44.1 kHz. Beside each, the routed render alone of
// the same source on every core, so that what Live adds to a render can be read off in one run
// (a 10 min source renders into new blocks each time, as Live does for it).
// The null device takes the sound as fast as it is given, so one core is busy playing while
// these run; a real device would leave that core free.

#include "sound/WaveReader.h"
#include "sound/WaveSound.h"
#include "synthesis/RenderManual.h"
#include "synthesis/RenderRouted.h"
#include "ui/Services.h"
#include "ui/WindowLinks.h"
#include "ui/kvMain.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

namespace
{
constexpr std::int32_t Rate = 44100;

QTemporaryDir* TheDir = nullptr;

// A mono 16-bit WAV of iSeconds: a tone and a little noise.
QString SourceFile(std::int32_t iSeconds)
{
    const QString name = TheDir->filePath(QStringLiteral("source-%1.wav").arg(iSeconds));
    if (QFile::exists(name))
        return name;
    const std::uint32_t iFrames = static_cast<std::uint32_t>(iSeconds) * Rate;
    std::ofstream out(name.toStdString(), std::ios::binary);
    const auto le = [&](std::uint32_t v, int iBytes)
    {
        for (int i = 0; i < iBytes; ++i)
            out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    out.write("RIFF", 4);
    le(36 + 2 * iFrames, 4);
    out.write("WAVEfmt ", 8);
    le(16, 4);
    le(1, 2);
    le(1, 2);
    le(Rate, 4);
    le(2 * Rate, 4);
    le(2, 2);
    le(16, 2);
    out.write("data", 4);
    le(2 * iFrames, 4);
    std::uint32_t state = 1;
    std::vector<char> data(2 * static_cast<std::size_t>(iFrames));
    for (std::uint32_t i = 0; i < iFrames; ++i)
    {
        state = state * 1664525u + 1013904223u;
        const double dValue = 9000 * std::sin(2 * 3.141592653589793 * 440 * i / Rate) +
                              static_cast<double>(state >> 22) - 512;
        const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(dValue));
        data[2 * i] = static_cast<char>(v & 0xFF);
        data[2 * i + 1] = static_cast<char>(v >> 8);
    }
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    return name;
}

void BM_EditToSwap(benchmark::State& state)
{
    const auto iSeconds = static_cast<std::int32_t>(state.range(0));
    TServices services;
    const TWindowLinks windows;
    auto pForm = std::make_unique<TForm1>(services, windows);
    pForm->show();
    if (!QTest::qWaitForWindowExposed(pForm.get()))
    {
        state.SkipWithError("the window was not shown");
        return;
    }
    pForm->BrowseFile(SourceFile(iSeconds));
    pForm->findChild<QCheckBox*>(QStringLiteral("LiveCheckBox"))->setChecked(true);
    pForm->findChild<QPushButton*>(QStringLiteral("PlayButton"))->click();
    if (!services.PlayingFor(pForm.get()))
    {
        state.SkipWithError("no sound device: nothing plays");
        return;
    }
    auto* pView = pForm->findChild<QWidget*>(QStringLiteral("PaintBox1"));
    // Stamped when the buffer is handed over: the preview is drawn after that, in the same call.
    bool bSwapped = false;
    std::chrono::steady_clock::time_point end;
    QObject::connect(&services, &TServices::Swapped,
                     [&]
                     {
                         end = std::chrono::steady_clock::now();
                         bSwapped = true;
                     });
    int iClick = 0;
    for (auto _ : state)
    {
        // The From point and the To point by turns, each somewhere new.
        const QPoint at(40 + 7 * (iClick % 20), 60 + 5 * (iClick % 13));
        ++iClick;
        bSwapped = false;
        const auto start = std::chrono::steady_clock::now();
        QTest::mouseClick(pView, Qt::LeftButton, {}, at);
        while (!bSwapped)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        // The release of the old buffer, outside the timing. (The preview was drawn before the
        // loop above ended, by the call that stamped the end.)
        QCoreApplication::processEvents();
    }
    pForm->findChild<QPushButton*>(QStringLiteral("PlayButton"))->click();
    while (services.PlayingBuffer)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    state.counters["seconds"] = iSeconds;
}
BENCHMARK(BM_EditToSwap)->Arg(4)->Arg(60)->Arg(600)->UseManualTime()->Unit(benchmark::kMillisecond);

// The render a live edit waits for, alone, into the blocks of the pass before, as Live renders.
void BM_RenderAlone(benchmark::State& state)
{
    const auto iSeconds = static_cast<std::int32_t>(state.range(0));
    TServices services;
    TWaveSound sound;
    LoadSingleChannel(sound, SourceFile(iSeconds).toStdString(), services.Prompts());
    // The main window's curve at start, which a live render copies.
    const Block curve(ManualPointCount);
    TRouteSettings route;
    route.ePage = rpLine;
    route.dFromX = -2;
    route.dFromY = 1;
    route.dToX = 2;
    route.dToY = 1;
    const TRoutedSettings settings;
    Block left, right;
    for (auto _ : state)
    {
        // Live keeps no spare blocks for sources longer than three minutes; it releases the
        // old ones after the swap, so that is left out of the timing here too.
        if (iSeconds > 180)
        {
            state.PauseTiming();
            left = Block();
            right = Block();
            state.ResumeTiming();
        }
        Block delays(curve);
        route.dFromX += 0.01;
        benchmark::DoNotOptimize(RenderRouted(sound, route, settings, left, right, delays));
    }
    state.counters["seconds"] = iSeconds;
}
BENCHMARK(BM_RenderAlone)->Arg(4)->Arg(60)->Arg(600)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    TheDir = &dir;
    // The default device for PortAudio, set before it first starts.
    {
        std::ofstream rc(dir.filePath(QStringLiteral(".asoundrc")).toStdString());
        rc << "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"/dev/null\"\n"
              "  format \"raw\"\n}\n";
    }
    ::setenv("HOME", dir.path().toLocal8Bit().constData(), 1);
    ::setenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit().constData(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
