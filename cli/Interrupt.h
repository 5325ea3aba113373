#pragma once

// Makes SIGINT, SIGTERM and SIGHUP remove the temporary file of a save in progress before the
// signal ends the process as it would have without a handler. Called once, at start.
void InstallInterruptCleanup();
