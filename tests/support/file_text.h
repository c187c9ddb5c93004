#pragma once
// A file's whole contents as the tests compare them; empty when it cannot
// be read, which the comparison then shows.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace cuedeck::testing {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace cuedeck::testing
