// The colour counter: a single-precision number, 1 to 10 between passes,
// that gives the title frame its colour. Its arithmetic reports floating
// point faults into the run's pending fault cell, and each step is followed
// by its statement check.
#pragma once

#include "controller/operations.h"

namespace cuedeck::screens {

class ColourCounter {
 public:
  // Set to 1 (start-up), then the statement check: one call.
  void reset(Operations& ops, CodePosition where);
  // The counter as the whole number that set colour takes.
  int whole() const;
  // Add 1 (check), compare with 11 (check), and on 11 set it back to 1
  // (check): three calls.
  void advance(Operations& ops, CodePosition where);

  float value() const { return value_; }

 private:
  float value_ = 0.0f;
};

}  // namespace cuedeck::screens
