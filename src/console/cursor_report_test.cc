// Finding the cursor position report in terminal input, and the start
// position it gives the console.

#include "console/cursor_report.h"

#include <gtest/gtest.h>

namespace cuedeck {
namespace {

TEST(CursorReportTest, FoundAmongTypedBytes) {
  const std::string input = "q\x1b[A\x1b[12;34Rx";
  const auto report = find_cursor_report(input);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->position, (Position{12, 34}));
  EXPECT_EQ(input.substr(0, report->begin), "q\x1b[A");
  EXPECT_EQ(input.substr(report->end), "x");
}

TEST(CursorReportTest, IncompleteOrOtherSequencesAreNoReport) {
  for (const char* input : {"", "\x1b[12;34", "\x1b[12R", "\x1b[;5R", "\x1b[1;5~"})
    EXPECT_FALSE(find_cursor_report(input)) << ::testing::PrintToString(std::string(input));
}

TEST(CursorReportTest, StartPositionClampsToTheDisplay) {
  const struct {
    std::optional<Position> cursor;
    Position start;
  } cases[] = {
      {Position{3, 7}, {3, 7}},
      {Position{40, 100}, {25, 80}},  // a terminal bigger than the display
      {Position{25, 1}, {25, 1}},
      {std::nullopt, {25, 1}},        // no answer: the bottom row
  };
  for (const auto& c : cases)
    EXPECT_EQ(start_position_from(c.cursor, 80), c.start);
}

}  // namespace
}  // namespace cuedeck
