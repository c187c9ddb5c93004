// SIGTERM, SIGINT and SIGHUP ask the player to stop: the handler records the
// signal, and the playback loop drops the sound and returns.
#pragma once

namespace cuedeck::player::stop_request {

void install();
// The signal number, 0 while none arrived.
int requested();
// Ends the process by the signal that was requested, as if unhandled, so the
// parent sees what stopped it.
[[noreturn]] void end_by_signal(int signal_number);

}  // namespace cuedeck::player::stop_request
