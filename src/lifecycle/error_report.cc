// The error entry's steps and the report texts built from them.
#include "lifecycle/error_report.h"

#include <cstdio>

#include "base/failure_map.h"
#include "lifecycle/arithmetic_fault.h"

namespace cuedeck {
namespace {

void append_escaped(std::string& out, const std::string& text) {
  for (const char c : text) {
    // A plain char may be signed, and bytes from 0x80 up would then compare below 0x20 and be
    // escaped; as unsigned they pass through unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      // Backslash, x, two hex digits and the closing null.
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      out += escape;
    } else {
      out += c;
    }
  }
}

}  // namespace

ReportedError enter_run_time_error(const RunTimeError& error) {
  reset_arithmetic_unit();
  ReportedError reported{error.number(), error.code_position(), error.concerns()};
  // Taking the fault also clears it, so a second entry for the same error would report the
  // operation's own number.
  if (const int fault = take_arithmetic_fault()) {
    // Error 53 with fault 11 pending becomes 11, and the file name would mislead; with equal
    // numbers the operation's own text stays.
    if (fault != error.number()) reported.concerns = "single-precision arithmetic";
    reported.number = fault;
  }
  // Tested after the swap: 242 replaced by a pending 6 keeps its position.
  if (reported.number >= kFirstErrorWithoutPosition) reported.code_position = 0;
  return reported;
}

std::string number_text(int value) {
  std::string text = value < 0 ? "-" : " ";
  // Through unsigned so the lowest int has digits too.
  const unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value)
                                       : static_cast<unsigned>(value);
  return text + std::to_string(magnitude);
}

std::string error_report_text(const ReportedError& error) {
  std::string text = "Error" + number_text(error.number);
  // Checked again because a ReportedError can be built without the error entry.
  if (error.number < kFirstErrorWithoutPosition && error.code_position != 0) {
    text += " at pgm-ctr:" + number_text(error.code_position);
  }
  return text;
}

std::string operator_log_line(const ReportedError& error) {
  std::string line = "cuedeck: run-time error " + std::to_string(error.number) +
                     " (" + std::string(error_meaning(error.number)) + ")";
  if (error.number < kFirstErrorWithoutPosition && error.code_position != 0) {
    line += " at pgm-ctr " + std::to_string(error.code_position);
  }
  if (!error.concerns.empty()) {
    line += ": ";
    append_escaped(line, error.concerns);
  }
  line += '\n';
  return line;
}

}  // namespace cuedeck
