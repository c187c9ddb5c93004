// The colour counter in the run's single precision, as the screens step it.
#include "controller/colour_counter.h"

#include "lifecycle/single_precision.h"

namespace cuedeck::screens {

void ColourCounter::reset(Operations& ops, Positions<1> where) {
  value_ = 1.0f;
  ops.statement_check(where);
}

int ColourCounter::whole() const {
  return single_precision::to_integer(value_);
}

void ColourCounter::advance(Operations& ops, Positions<3> where) {
  value_ = single_precision::add(value_, 1.0f);
  ops.statement_check(where);
  const bool wrapped = single_precision::equal(value_, 11.0f);
  ops.statement_check(where.plus<1>());
  if (wrapped) {
    value_ = 1.0f;
    ops.statement_check(where.plus<2>());
  }
}

}  // namespace cuedeck::screens
