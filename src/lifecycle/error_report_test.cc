// The report texts: number text, the screen line with and without a code
// position, and the operator's log line.
#include "lifecycle/error_report.h"

#include <gtest/gtest.h>

#include <climits>

#include "lifecycle/arithmetic_fault.h"

namespace cuedeck {
namespace {

TEST(ErrorReport, NumberText) {
  EXPECT_EQ(number_text(0), " 0");
  EXPECT_EQ(number_text(53), " 53");
  EXPECT_EQ(number_text(65535), " 65535");
  EXPECT_EQ(number_text(-7), "-7");
  EXPECT_EQ(number_text(INT_MIN), "-2147483648");
}

TEST(ErrorReport, ScreenText) {
  struct Case {
    int number;
    int position;
    const char* text;
  };
  const Case cases[] = {
      {53, 1000, "Error 53 at pgm-ctr: 1000"},
      {5, 1, "Error 5 at pgm-ctr: 1"},
      {76, 0, "Error 76"},            // no known position
      {240, 12, "Error 240 at pgm-ctr: 12"},
      {241, 12, "Error 241"},         // 241 and up: never a position
      {242, 3012, "Error 242"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_report_text({c.number, c.position, {}}), c.text);
  }
  EXPECT_EQ(error_report_text({53, 1000, {}}).size(), 25u);
}

TEST(ErrorReport, EntryDropsThePositionFrom241On) {
  take_arithmetic_fault();
  RunTimeError damaged(242);
  damaged.set_code_position(3012);
  EXPECT_EQ(enter_run_time_error(damaged).code_position, 0);
  RunTimeError missing(76, "c:\\mp3serv\\playing");
  missing.set_code_position(3012);
  const ReportedError reported = enter_run_time_error(missing);
  EXPECT_EQ(reported.number, 76);
  EXPECT_EQ(reported.code_position, 3012);
  EXPECT_EQ(reported.concerns, "c:\\mp3serv\\playing");
}

TEST(ErrorReport, OperatorLogLine) {
  EXPECT_EQ(operator_log_line({76, 3012, "c:\\mp3serv\\playing"}),
            "cuedeck: run-time error 76 (path not found) at pgm-ctr 3012: c:\\mp3serv\\playing\n");
  EXPECT_EQ(operator_log_line({242, 0, {}}),
            "cuedeck: run-time error 242 (memory area damaged)\n");
  // A name from an upload cannot break the log into two lines.
  EXPECT_EQ(operator_log_line({53, 5, "a\nb\x1b.mp3"}),
            "cuedeck: run-time error 53 (file not found) at pgm-ctr 5: a\\x0Ab\\x1B.mp3\n");
}

}  // namespace
}  // namespace cuedeck
