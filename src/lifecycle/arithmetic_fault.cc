// The pending arithmetic fault cell, its first-fault-stays rule and the
// raise made by a statement check that finds it set.
#include "lifecycle/arithmetic_fault.h"

#include <cfenv>
#include <utility>

#include "lifecycle/run_time_error.h"

namespace cuedeck {

namespace arithmetic_fault_cell {
std::uint16_t pending = 0;
}  // namespace arithmetic_fault_cell

void record_arithmetic_fault(int error_number) {
  if (arithmetic_fault_cell::pending == 0) {
    arithmetic_fault_cell::pending = static_cast<std::uint16_t>(error_number);
  }
}

int take_arithmetic_fault() {
  return std::exchange(arithmetic_fault_cell::pending, std::uint16_t{0});
}

void reset_arithmetic_unit() {
  std::feclearexcept(FE_ALL_EXCEPT);
  std::fesetround(FE_TONEAREST);
}

void raise_pending_arithmetic_fault() {
  // The cell stays set: the error entry takes it in its exchange.
  raise_run_time_error(pending_arithmetic_fault(), "single-precision arithmetic");
}

}  // namespace cuedeck
