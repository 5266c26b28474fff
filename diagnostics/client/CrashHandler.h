// The process's fatal-signal handler of the crash client. Everything the
// handler needs is prepared when it is installed, so that at the fault it
// only unwinds the faulting thread and writes one record with `open`,
// `write` and `close`: it allocates nothing, takes no lock and uses no
// stdio. Then it hands the signal to the action that was there before.
//
// One handler per process; only the first fault writes a record.
#pragma once

#include <string>

namespace tessaryn_diagnostics::client {

// Installs the handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT,
// keeping the previous actions, and gives the calling thread an alternate
// signal stack unless it has one. `recordPath` is the record's file (no
// record is written when it is empty); `tail` is written after the frames.
// False when a handler is installed already.
bool installCrashHandler(std::string recordPath, std::string tail);

// Puts the previous actions back. Nothing when no handler is installed.
void uninstallCrashHandler();

}  // namespace tessaryn_diagnostics::client
