#pragma once

// The window tests' way in to the main window's state, which the window keeps private: what a
// test reads to check a command's outcome, and the manual curve, which a test sets to a known
// shape before a click or a repaint.

#include "signal/Block.h"
#include "sound/WaveSound.h"
#include "synthesis/Routers.h"
#include "ui/Services.h"
#include "ui/kvMain.h"

struct TMainWindowAccess
{
    static TServices& Services(const TForm1& form) { return form.m_Services; }
    static const TWaveSound& Sound(const TForm1& form) { return *form.m_pSound; }
    static const Block& LeftBlock(const TForm1& form) { return form.m_LeftBlock; }
    static const Block& RightBlock(const TForm1& form) { return form.m_RightBlock; }
    static const TRouteSettings& Route(const TForm1& form) { return form.m_Route; }
    static double ManualCmPerPixel(const TForm1& form) { return form.m_dManualCmPerPixel; }
    static Block& ManualDelays(TForm1& form) { return form.m_ManualDelays; }
    // Whether Live is in effect: on, with this window's result playing.
    static bool LiveActive(const TForm1& form) { return form.LiveActive(); }
    // Waits for a live render on its way; its result still arrives from the event loop.
    static void WaitForLiveRender(TForm1& form) { form.m_Live.Wait(); }
};
