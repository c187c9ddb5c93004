// The run's single-precision arithmetic (the colour counter and the loop
// counters). Each operation runs with the floating-point status watched and
// records an invalid operation or an overflow as the
// pending arithmetic fault; the result is the IEEE one, as with masked
// exceptions, and the next statement check ends the run.
#pragma once

namespace cuedeck::single_precision {

float add(float a, float b);
// Ordered comparisons: a NaN operand is an invalid operation (5).
bool equal(float a, float b);
bool less_or_equal(float a, float b);
// Store into one of the run's 16-bit integers, rounding to nearest; a value
// that does not fit (NaN included) is an overflow (6) and gives 0.
int to_integer(float value);

}  // namespace cuedeck::single_precision
