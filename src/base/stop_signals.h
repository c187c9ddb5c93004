// SIGTERM, SIGINT and SIGHUP from outside end the run: the handler only
// records the signal and makes wake_fd() readable, so that every wait of the
// run (a running command, the idle key wait) can notice it and unwind. The
// one stop-signal module of every program.
#pragma once

namespace cuedeck::stop_signals {

// Also ignores broken pipes (see ignore_broken_pipes).
void install();
// For a program that must stop even inside a blocking call (the player):
// the stop signals cut blocking calls short (no restart) and are taken even
// when ignored at start, no pipe is made, and the first one also arms an
// alarm that ends the process `watchdog_seconds` later for sure, in case a
// library never gives control back.
void install_interrupting(unsigned watchdog_seconds);
// Ends the process by `signal_number`, as if it were unhandled, so that the
// parent sees what stopped it.
[[noreturn]] void end_by_signal(int signal_number);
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
