// The PC's sixteen text colours against a terminal's ANSI ones: the PC
// numbers blue 1 and red 4, the ANSI order red 1 and blue 4 (cyan and brown
// swap likewise). The mapping is its own inverse.
#pragma once

#include <array>
#include <cstddef>

namespace cuedeck {

inline constexpr std::array<int, 8> kAnsiFromPc = {0, 4, 2, 6, 1, 5, 3, 7};

// The PC colour (0-15) of an ANSI colour index 0-15, bright ones from 8.
constexpr int pc_colour_of_ansi(int ansi) {
  return kAnsiFromPc[static_cast<std::size_t>(ansi % 8)] + (ansi >= 8 ? 8 : 0);
}

}  // namespace cuedeck
