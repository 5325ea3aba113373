#pragma once

#include "base/Progress.h"
#include "signal/Block.h"
#include "sound/SampleBuffer.h"
#include "sound/WaveSound.h"
#include "synthesis/RenderInput.h"

#include <QFutureWatcher>

#include <cstdint>
#include <functional>
#include <memory>

// What a live render gives back, with the input it was rendered from.
struct TLiveResult
{
    std::shared_ptr<const TRenderInput> pInput;
    // None when it ran out of memory.
    TSampleBuffer buffer;
    Block left;
    Block right;
    // The curve a route wrote; unused for the manual renderer.
    Block delays;
    bool bOutOfMemory = false;
};

// Live rendering of the main window's result: every change that alters it asks for a render,
// which runs on Qt's thread pool from a TRenderInput that it alone holds, so that the window
// may change its values or load another source meanwhile. One render runs at a time; changes
// that come while it runs are taken together and rendered after it from the values of that
// moment, the newest last. Everything but the render itself runs on the GUI thread: the
// window is asked for the input when a render starts and handed the result when it ends.
class TLive
{
public:
    // The window's side, called on the GUI thread.
    struct THooks
    {
        // Whether a new result would be heard (Live on and the window's result playing).
        std::function<bool()> fnActive;
        // The values to render from, read now; null when one cannot be read (the window has
        // said why).
        std::function<std::shared_ptr<const TRenderInput>()> fnInput;
        // A finished render; true when the window has taken its buffer, left and right (its
        // previous blocks left in their place).
        std::function<bool(TLiveResult& result)> fnTake;
    };

    // The blocks of the result before the last are kept for the next render to fill again,
    // which spares it new pages, for results up to three minutes of the source at its rate;
    // longer ones would hold too much memory.
    static constexpr std::int32_t SpareSeconds = 3 * 60;
    static bool KeepsSpareBlocks(std::int32_t iFrames, std::int32_t iRate)
    {
        return iFrames <= std::int64_t{SpareSeconds} * iRate;
    }

    explicit TLive(THooks hooks);
    // Waits for a render on its way, so that none outlives the window that asked for it.
    ~TLive();
    TLive(const TLive&) = delete;
    TLive& operator=(const TLive&) = delete;

    // A change that alters the result: rendered now when Live is in effect, or after the render
    // on its way.
    void Change();
    // Waits until the render on its way is done; its result still arrives from the event loop.
    void Wait();

private:
    void Start();
    void Finished();
    // Runs on the pool.
    static void Render(TLiveResult& result);

    THooks m_Hooks;
    // The render on its way: what it reads and fills.
    std::unique_ptr<TLiveResult> m_pRunning;
    QFutureWatcher<void> m_Watcher;
    bool m_bBusy = false;
    bool m_bWanted = false;
    Block m_SpareLeft;
    Block m_SpareRight;
};
