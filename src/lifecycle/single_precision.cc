// Single-precision operations under the floating-point status flags. The
// operands are read through volatile copies after the flags are cleared and
// the result is stored through one before they are tested, so the compiler
// can neither fold nor move the operation out of the watched stretch.
#include "lifecycle/single_precision.h"

#include <cfenv>
#if defined(__x86_64__)
#include <xmmintrin.h>
#endif
#include <cmath>
#include <cstdint>
#include <limits>

#include "lifecycle/arithmetic_fault.h"

namespace cuedeck::single_precision {
namespace {

enum class Kind { plain, integer_store };

constexpr int kInvalidOperation = 5;
constexpr int kOverflow = 6;

// The fault an operation's raised exceptions stand for; invalid operation
// ranks first, as on the coprocessor.
int fault_for(int raised, Kind kind) {
  if (raised & FE_INVALID) {
    if (kind == Kind::integer_store) return kOverflow;
    return kInvalidOperation;
  }
  if (raised & FE_OVERFLOW) return kOverflow;
  return 0;
}

// The idle loop steps its counter 30000 times a pass, so clearing the
// status must be cheap. Single precision runs in SSE on x86-64; glibc's
// feclearexcept also rewrites the whole x87 environment, which costs ten
// times more, so there only the SSE flags are cleared.
void clear_status() {
#if defined(__x86_64__)
  _mm_setcsr(_mm_getcsr() & ~0x3Fu);
#else
  std::feclearexcept(FE_ALL_EXCEPT);
#endif
}

int raised_status() {
#if defined(__x86_64__)
  // The SSE status bits have the values of the FE_ flags.
  return static_cast<int>(_mm_getcsr() & 0x3Fu) & (FE_INVALID | FE_OVERFLOW);
#else
  return std::fetestexcept(FE_INVALID | FE_OVERFLOW);
#endif
}

void record_raised(Kind kind) {
  const int raised = raised_status();
  // Underflow and inexact results are not faults. The flags are left as
  // they are: every watched operation clears them before it runs.
  if (const int fault = fault_for(raised, kind)) record_arithmetic_fault(fault);
}

template <typename Operation>
auto watched(Kind kind, float a, float b, Operation operation) {
  clear_status();
  volatile float va = a;
  volatile float vb = b;
  volatile auto result = operation(va, vb);
  record_raised(kind);
  return result;
}

}  // namespace

// The idle loop steps and tests its counter 30000 times a pass; reading
// and writing the status register for each cost more than the loop's own
// work. Operands that cannot fault are therefore recognised first: a sum
// of finite numbers that stays below the largest raises neither invalid
// operation nor overflow, and a comparison without a NaN never signals.
// Everything else goes through the watched stretch.
namespace {

bool is_ordinary_sum(float a, float b, float sum) {
  return std::isfinite(a) && std::isfinite(b) && std::fabs(sum) < std::numeric_limits<float>::max();
}

bool has_no_nan(float a, float b) { return !std::isnan(a) && !std::isnan(b); }

}  // namespace

float add(float a, float b) {
  const float sum = a + b;
  if (is_ordinary_sum(a, b, sum)) return sum;
  return watched(Kind::plain, a, b, [](float x, float y) { return x + y; });
}

bool less_or_equal(float a, float b) {
  if (has_no_nan(a, b)) return a <= b;
  // The relational operators signal an invalid operation on a NaN.
  return watched(Kind::plain, a, b, [](float x, float y) { return x <= y; });
}

bool equal(float a, float b) {
  if (has_no_nan(a, b)) return a <= b && a >= b;
  // == is a quiet comparison; <= and >= together give equality and signal.
  return watched(Kind::plain, a, b,
                 [](float x, float y) { return x <= y && x >= y; });
}

int to_integer(float value) {
  clear_status();
  volatile float v = value;
  const float rounded = std::nearbyint(v);
  const bool fits = rounded >= std::numeric_limits<std::int16_t>::min() &&
                    rounded <= std::numeric_limits<std::int16_t>::max();
  if (!fits) std::feraiseexcept(FE_INVALID);  // the store of a value that does not fit
  record_raised(Kind::integer_store);
  return fits ? static_cast<int>(rounded) : 0;
}

}  // namespace cuedeck::single_precision
