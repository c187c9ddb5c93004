// Code positions: the number a run-time error report gives for the place in
// the controller where the failing call stands. Every call site has its own
// position from the table in controller/code_positions.h; a helper that
// makes calls for its caller (a printed line, a history line) gives them
// the numbers just after the position it was called with.
#pragma once

namespace cuedeck {

class CodePosition {
 public:
  // Positions in the table lie this far apart, at least: room for the
  // calls of the largest helper.
  static constexpr int kHelperCalls = 10;

  constexpr explicit CodePosition(int number) : number_(number) {}

  constexpr int number() const { return number_; }

  // The position of a helper's n-th call after its first.
  template <int N>
  constexpr CodePosition plus() const {
    static_assert(N > 0 && N < kHelperCalls, "a helper makes at most kHelperCalls calls");
    return CodePosition(number_ + N);
  }

 private:
  int number_;
};

}  // namespace cuedeck
