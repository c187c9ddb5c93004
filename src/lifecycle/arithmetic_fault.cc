// The pending arithmetic fault cell and its first-fault-stays rule.
#include "lifecycle/arithmetic_fault.h"

#include <cfenv>
#include <utility>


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

}  // namespace cuedeck
