// Ctrl-C, a kill or a closed terminal during a save: the half-written temporary goes, the old
// file stays, and the process still ends by the signal (its parent sees the usual status).
#include "cli/Interrupt.h"

#include "base/AtomicFile.h"

#include <csignal>

#include <signal.h>

namespace
{
// Runs with the default action already back in place (SA_RESETHAND) and the signal not held
// (SA_NODEFER), so that raising it again ends the process at once.
void OnInterrupt(int iSignal)
{
    TAtomicFile::RemoveTemporaries();
    ::raise(iSignal);
}
} // namespace

void InstallInterruptCleanup()
{
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int iSignal : {SIGINT, SIGTERM, SIGHUP})
    {
        struct sigaction previous = {};
        // A signal ignored when we were started (nohup, a background job) stays ignored.
        if (::sigaction(iSignal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        ::sigaction(iSignal, &action, nullptr);
    }
}
