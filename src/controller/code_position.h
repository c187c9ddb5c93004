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

 private:
  int number_;
};

// The positions of a helper that makes N calls: the one it is called with
// and the N - 1 after it. A helper takes Positions<N>, so the count stands
// in its signature: the compiler holds its offsets to it, a helper it calls
// gets its share with part<>, and code_positions_test.cc checks that the
// helper uses each of its N positions.
template <int N>
class Positions {
 public:
  static_assert(N >= 1 && N <= CodePosition::kHelperCalls, "a helper makes at most kHelperCalls calls");
  static constexpr int kCount = N;

  // From a position of the table, or a caller's part<>.
  constexpr Positions(CodePosition first) : first_(first) {}  // NOLINT: implicit on purpose

  // The first position, for the helper's first call.
  constexpr operator CodePosition() const { return first_; }

  // The position of the helper's M-th call after its first.
  template <int M>
  constexpr CodePosition plus() const {
    static_assert(M > 0 && M < N, "beyond the positions the helper declares");
    return CodePosition(first_.number() + M);
  }

  // K positions from the M-th on, for a helper of K calls made from this one.
  template <int M, int K>
  constexpr Positions<K> part() const {
    static_assert(M > 0 && M + K <= N, "beyond the positions the helper declares");
    return Positions<K>(CodePosition(first_.number() + M));
  }

 private:
  CodePosition first_;
};

}  // namespace cuedeck
