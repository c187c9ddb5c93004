/*
 * Turns the outcome of taking the run lock into one line for the operator, or into nothing when
 * there is nothing to tell.
 */
#include "app/run_lock_lines.h"

namespace cuedeck::app {

std::optional<std::string> run_lock_line(const dos::RunLock& lock) {
  using Outcome = dos::RunLock::Outcome;
  if (lock.outcome() == Outcome::taken || lock.file().empty()) return std::nullopt;
  if (lock.outcome() == Outcome::held_elsewhere) {
    // The process is named only when its number is known; 0 or less leaves the words out.
    const std::string holder = lock.holder() > 0 ? " (process " + std::to_string(lock.holder()) + ")" : "";
    return "cuedeck: another Cuedeck service" + holder + " holds the run lock " + lock.file().string() +
           ": this one does not start and touches nothing on the drive\n";
  }
  return "cuedeck: cannot take the run lock " + lock.file().string() + " (" + lock.why() +
         "): a second service on this drive would not be refused\n";
}

}  // namespace cuedeck::app
