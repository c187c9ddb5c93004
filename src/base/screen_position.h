// A place on the text screen, counted from 1 like the console's rows and
// columns.
#pragma once

namespace cuedeck {

struct Position {
  int row = 1;     // 1-25
  int column = 1;  // 1-W
  bool operator==(const Position&) const = default;
};

}  // namespace cuedeck
