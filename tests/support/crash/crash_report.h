// A crash run's figures as text: kills per target, songs by outcome, and
// the faults, the first few of each kind in full.
#pragma once

#include <string>

#include "crash_run.h"

namespace cuedeck::testing {

std::string describe(const CrashReport& report, const CrashOptions& options);

}  // namespace cuedeck::testing
