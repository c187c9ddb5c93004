// The colour counter: a single-precision number, 1 to 10 between passes,
// that gives the title frame its colour. Its arithmetic reports floating
// point faults into the run's pending fault cell, and each step is followed
// by its statement check.
#pragma once

#include "controller/operations.h"

namespace cuedeck::screens {

class ColourCounter {
 public:
  // Set to 1 (start-up), then the statement check.
  void reset(Operations& ops, Positions<1> where);
  // The counter as the whole number that set colour takes.
  int whole() const;
  // Add 1 (check), compare with 11 (check), and on 11 set it back to 1
  // (check).
  void advance(Operations& ops, Positions<3> where);

  float value() const { return value_; }

 private:
  float value_ = 0.0f;
};

}  // namespace cuedeck::screens
