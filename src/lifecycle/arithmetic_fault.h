// The pending arithmetic fault: one cell of run state that the run's
// floating-point operations set and the statement check tests. 0 means none,
// otherwise the run-time error number of the first fault (5, 6 or 11).
#pragma once

#include <cstdint>

namespace cuedeck {

namespace arithmetic_fault_cell {
// Written only by record_arithmetic_fault(), read by the statement check.
extern std::uint16_t pending;
}  // namespace arithmetic_fault_cell

inline int pending_arithmetic_fault() { return arithmetic_fault_cell::pending; }

// Keeps the first fault: a new one while one is pending is dropped.
void record_arithmetic_fault(int error_number);
// Takes the pending fault and clears it in one exchange; 0 when none.
int take_arithmetic_fault();
// Clears the floating-point status and puts rounding to nearest: the control
// settings the run's arithmetic works under. Clears no pending fault.
void reset_arithmetic_unit();

}  // namespace cuedeck
