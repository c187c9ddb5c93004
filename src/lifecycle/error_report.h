// The run-time error entry and the texts of its report: the line on the
// screen, which carries numbers only, and the operator's log line, which
// names the error in words and what it concerns.
#pragma once

#include <string>

#include "base/run_time_error.h"

namespace cuedeck {

// Error numbers from here on are reported without a code position.
constexpr int kFirstErrorWithoutPosition = 241;

struct ReportedError {
  int number = 0;
  int code_position = 0;  // 0: none shown
  std::string concerns;
};

// The error entry: the arithmetic unit reloaded, a pending arithmetic fault
// taken (and cleared) in place of the operation's number, the code position
// dropped for numbers of 241 and up.
ReportedError enter_run_time_error(const RunTimeError& error);

// A sign character (blank, or "-" when negative) and the decimal digits.
std::string number_text(int value);
// "Error 53 at pgm-ctr: 1000", or "Error 242"; no line end.
std::string error_report_text(const ReportedError& error);
// "cuedeck: run-time error 76 (path not found) at pgm-ctr 3012: c:\x\y\n".
// Control characters of the concerns are written as \xNN, so an uploaded
// file name cannot start a forged log line.
std::string operator_log_line(const ReportedError& error);

}  // namespace cuedeck
