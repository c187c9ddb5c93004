// What the service says about its run lock before anything else: the
// refusal of a second service on a drive, or a lock it cannot take.
#pragma once

#include <optional>
#include <string>

#include "dos/service_control.h"

namespace cuedeck::app {

// The line for a lock another service holds (the run then ends with
// kExitAnotherService, before it touches the drive), or for one that
// cannot be taken (the run goes on unguarded). None when the lock is
// taken, or there is no service root to hold it in: the run's own error
// then names the missing folder.
std::optional<std::string> run_lock_line(const dos::RunLock& lock);

}  // namespace cuedeck::app
