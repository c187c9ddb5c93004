// SIGTERM, SIGINT and SIGHUP from outside end the run: the handler only
// records the signal and makes wake_fd() readable, so that every wait of the
// run (a running command, the idle key wait) can notice it and unwind.
#pragma once

namespace cuedeck::stop_signals {

// Also ignores broken pipes (see ignore_broken_pipes).
void install();
// SIGPIPE ignored: a write to a pipe whose reader is gone fails instead of
// ending the process. For what a program writes before install().
void ignore_broken_pipes();
// Readable once a stop was requested; -1 before install().
int wake_fd();
// The signal number, 0 while none arrived.
int requested();
// Throws ExternalStop when a stop was requested.
void throw_if_requested();

}  // namespace cuedeck::stop_signals
