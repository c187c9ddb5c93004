// Checks the history log line by line, as bytes (it is code page 437).
#include "history_check.h"

#include <optional>
#include <string>

namespace cuedeck::testing {
namespace {

// Splits the log at each CR LF and reports at most one fault per line, quoting the line in
// printable form. A stamp in the wrong place is the sign of two writes run together, so stamp_at
// serves both to require one at the start and to look for another further on.
constexpr std::string_view kShape = "00-00-0000 00:00:00 ";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string shown(std::string_view line) {
  std::string out;
  for (const char c : line.substr(0, 120)) {
    if (c == '\r') {
      out += "<CR>";
    } else if (c == '\n') {
      out += "<LF>";
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> problem_of(std::string_view line) {
  if (!stamp_at(line, 0)) return "no date and time at its start";
  if (line.find_first_of("\r\n") != std::string_view::npos) return "a stray CR or LF inside";
  // Starts at 1 because the line's own stamp sits at 0.
  for (std::size_t at = 1; at + kShape.size() <= line.size(); ++at) {
    if (stamp_at(line, at)) return "a second date and time inside: two lines glued together";
  }
  return std::nullopt;
}

}  // namespace

bool stamp_at(std::string_view text, std::size_t at) {
  if (text.size() < at + kShape.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const char c = text[at + i];
    // A '0' in the shape stands for any digit; other characters must match exactly, the closing
    // blank included.
    if (kShape[i] == '0' ? !is_digit(c) : c != kShape[i]) return false;
  }
  return true;
}

std::vector<Fault> check_history(std::string_view history) {
  std::vector<Fault> faults;
  int number = 0;
  while (!history.empty()) {
    ++number;
    const std::size_t end = history.find("\r\n");
    const std::string_view line = history.substr(0, end);
    std::optional<std::string> problem =
        end == std::string_view::npos ? std::optional<std::string>("no CR LF at its end") : problem_of(line);
    if (problem) {
      faults.push_back({FaultKind::bad_history_line, -1,
                        "line " + std::to_string(number) + " has " + *problem + ": \"" + shown(line) + "\""});
    }
    // Without this break, npos + 2 would wrap to 1 and the unterminated rest would be checked
    // again, byte by byte.
    if (end == std::string_view::npos) break;
    history.remove_prefix(end + 2);
  }
  return faults;
}

}  // namespace cuedeck::testing
