// The frame's ends on an in-memory display: the report's place, colour and
// text, the end steps, the exit status and the operator's log line.
#include "lifecycle/run_frame.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "lifecycle/arithmetic_fault.h"
#include "lifecycle/exit_status.h"
#include "lifecycle/single_precision.h"

namespace cuedeck {
namespace {

// Runs lambdas that print, throw or simply return as controllers, then compares the exit status
// with what is left in the display, the recorded screen calls and the log. The fixture's tests go
// through run_controller and share one console over one display, with a counter for the close step
// and a string for the log. The tests outside the fixture call run_frame, so they also cover the
// step that opens the console and the one that gives the terminal back. The pending arithmetic
// fault is state outside the fixture, which is why it is cleared before each fixture test.
class RecordingScreen final : public ScreenOutput {
 public:
  void show(const DisplayMemory& display, CursorState cursor) override {
    // Both vectors grow together, so one index gives the display and the cursor of the same call.
    shown.push_back(display);
    cursors.push_back(cursor);
  }
  std::vector<DisplayMemory> shown;
  std::vector<CursorState> cursors;
};

std::string row_text(const DisplayMemory& display, int row) {
  std::string text;
  for (int column = 1; column <= display.width(); ++column) {
    text += static_cast<char>(display.at(row, column).code);
  }
  // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is the
  // empty string.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// The position is set after construction, as a call site does when it catches an error and throws
// it on.
RunTimeError error_at(int number, int position, std::string concerns = {}) {
  RunTimeError error(number, std::move(concerns));
  error.set_code_position(position);
  return error;
}

class RunFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fault left pending by an earlier test would replace the error number that this one
    // expects.
    take_arithmetic_fault();
    // Starting at row 1, column 1 means that a report with nothing printed before it stands on row
    // 2, after its leading line end.
    console.take_over({1, 1});
  }

  // The display, closes and log carry over from one call to the next within a test, so a second
  // run continues below the first.
  int run(const std::function<void()>& controller) {
    return run_controller(console, screen, controller, [this] { ++closes; },
                          [this](std::string_view line) { log += line; });
  }

  DisplayMemory display;
  Console console{display};
  RecordingScreen screen;
  int closes = 0;
  std::string log;
};

TEST_F(RunFrameTest, ErrorReportOnANewLineInColour7) {
  const int status = run([this] {
    console.set_colour(14);
    console.locate(3, 10);
    console.print_text("Now playing");
    throw error_at(53, 1000, "c:\\mp3serv\\playlist.txt");
  });
  EXPECT_EQ(status, 53);
  EXPECT_EQ(row_text(display, 3), "         Now playing");
  EXPECT_EQ(row_text(display, 4), "Error 53 at pgm-ctr: 1000");
  // The report is 25 characters long, so these columns cover it exactly and the cursor comes to
  // stand in column 26.
  for (int column = 1; column <= 25; ++column) EXPECT_EQ(display.at(4, column).attribute, 7);
  EXPECT_EQ(display.at(3, 10).attribute, 14);
  EXPECT_EQ(closes, 1);
  ASSERT_EQ(screen.cursors.size(), 1u);
  // No line end: the cursor stands right after the last digit, visible.
  EXPECT_EQ(screen.cursors[0].position, (Position{4, 26}));
  EXPECT_TRUE(screen.cursors[0].visible);
  // The single show call comes after the report is written, since it already holds the final
  // display.
  EXPECT_EQ(screen.shown[0], display);
  EXPECT_EQ(log, "cuedeck: run-time error 53 (file not found) at pgm-ctr 1000: "
                 "c:\\mp3serv\\playlist.txt\n");
}

// The end_line call leaves the cursor at the start of row 2; the report's own line end then moves
// it to row 3, and row 2 stays empty.
TEST_F(RunFrameTest, AfterAPrintedLineOneEmptyLineStandsAbove) {
  run([this] {
    console.print_text("Purging");
    console.end_line();
    throw error_at(76, 3012);
  });
  EXPECT_EQ(row_text(display, 1), "Purging");
  EXPECT_EQ(row_text(display, 2), "");
  EXPECT_EQ(row_text(display, 3), "Error 76 at pgm-ctr: 3012");
}

TEST_F(RunFrameTest, OnTheLastScrollLineTheTextScrollsFirst) {
  run([this] {
    console.locate(24, 5);
    console.print_text("last line");
    console.locate(25, 1);
    console.print_text("bottom row");
    // Puts the cursor back after "last line", which fills columns 5 to 13. The report's line end
    // then scrolls that text to row 23, while row 25 lies outside the scrolled area and stays.
    console.locate(24, 14);
    throw error_at(70, 40);
  });
  EXPECT_EQ(row_text(display, 23), "    last line");
  EXPECT_EQ(row_text(display, 24), "Error 70 at pgm-ctr: 40");
  EXPECT_EQ(row_text(display, 25), "bottom row");
}

TEST_F(RunFrameTest, NumbersFrom241OnCarryNoPosition) {
  // The error does carry position 3012; only the report drops it, and the exit status is still the
  // full number.
  EXPECT_EQ(run([] { throw error_at(242, 3012); }), 242);
  EXPECT_EQ(row_text(display, 2), "Error 242");
}

TEST_F(RunFrameTest, PendingFaultReplacesTheFailingOperationsNumber) {
  const int status = run([] {
    record_arithmetic_fault(11);  // a zero divide of the coprocessor
    throw error_at(53, 1200);
  });
  // The number comes from the fault but the position, 1200, from the thrown error. The fault is
  // taken in the process, so it cannot replace the number of a later error.
  EXPECT_EQ(status, 11);
  EXPECT_EQ(row_text(display, 2), "Error 11 at pgm-ctr: 1200");
  EXPECT_EQ(pending_arithmetic_fault(), 0);
}

TEST_F(RunFrameTest, StatementCheckEndsTheRunWithItsPosition) {
  const int status = run([] {
    // The sum overflows to infinity and records 6; storing infinity as an integer does not fit and
    // is a 6 as well. The check below then throws with the pending number.
    single_precision::to_integer(single_precision::add(FLT_MAX, FLT_MAX));
    try {
      throw RunTimeError(pending_arithmetic_fault(), "statement check");
    } catch (RunTimeError& error) {
      error.set_code_position(3044);  // as the controller's call site does
      throw;
    }
  });
  EXPECT_EQ(status, 6);
  EXPECT_EQ(row_text(display, 2), "Error 6 at pgm-ctr: 3044");
}

TEST_F(RunFrameTest, OrderlyEndsLeaveTheScreenAndExitZero) {
  EXPECT_EQ(run([this] {
              console.print_text("Thanks for listening");
              throw RunEnd{};
            }),
            kExitOrderly);
  EXPECT_EQ(row_text(display, 1), "Thanks for listening");
  EXPECT_EQ(row_text(display, 2), "");
  // The text has 20 characters, so the cursor is left in column 21 with no line end added.
  EXPECT_EQ(screen.cursors.back().position, (Position{1, 21}));
  // A controller that returns without throwing counts as an orderly end too, and its close step
  // runs as well, which makes two.
  EXPECT_EQ(run([] {}), kExitOrderly);
  EXPECT_EQ(closes, 2);
  EXPECT_EQ(log, "");
}

TEST_F(RunFrameTest, ExternalStopWritesNoReport) {
  const int status = run([this] {
    console.print_text("Playing");
    throw ExternalStop{15, {}};
  });
  // The status is 128 plus the signal number: 128 + 15 = 143.
  EXPECT_EQ(status, 143);
  EXPECT_EQ(row_text(display, 1), "Playing");
  EXPECT_EQ(row_text(display, 2), "");
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(screen.cursors.size(), 1u);
  EXPECT_EQ(log, "cuedeck: stopped by signal 15\n");
}

TEST_F(RunFrameTest, ExternalStopNamesTheCommandThatWasRunning) {
  // The second field of ExternalStop adds the "while running" part; when it is empty, as in the
  // test before, the line ends after the signal number.
  const int status = run([] { throw ExternalStop{15, "mp3 c:\\mp3serv\\playing\\playing.mp3"}; });
  EXPECT_EQ(status, 143);
  EXPECT_EQ(log, "cuedeck: stopped by signal 15 while running: mp3 c:\\mp3serv\\playing\\playing.mp3\n");
}

TEST_F(RunFrameTest, FailedCloseIsIgnored) {
  // Called directly because run() has a fixed close step that cannot fail. Error 57 from this one
  // changes neither the status nor the screen.
  const int status = run_controller(
      console, screen, [] { throw RunEnd{}; },
      [] { raise_run_time_error(57, "playlist.txt"); }, [](std::string_view) {});
  EXPECT_EQ(status, kExitOrderly);
  EXPECT_EQ(screen.cursors.size(), 1u);
  EXPECT_EQ(row_text(display, 2), "");
}

TEST_F(RunFrameTest, LibraryFailuresBecomeNumberedErrors) {
  // bad_alloc becomes 7 and the runtime_error below 51. Neither carries a code position, so the
  // reports show the number alone.
  EXPECT_EQ(run([] { throw std::bad_alloc(); }), 7);
  EXPECT_EQ(row_text(display, 2), "Error 7");
  EXPECT_EQ(run([] { throw std::runtime_error("vterm gone"); }), 51);
  // Row 3, because the second run starts with the cursor still behind the first report on row 2.
  EXPECT_EQ(row_text(display, 3), "Error 51");
}

TEST(RunFrame, StartsWithTheSettingsAndTakesOverWithoutClearing) {
  DisplayMemory display;
  // Stands for text already on the terminal; it must survive the take-over, and the start position
  // {10, 2} is the cell right after it.
  display.at(10, 1).code = 'x';
  Console console(display);
  RecordingScreen screen;
  // Only the first character of a value counts, so "F" reads as no. HERC is absent and must come
  // out as not_given.
  const char* const environment[] = {"VGA=yes", "87=F", nullptr};
  StartSettings seen;
  Position first_position;
  const int status = run_frame(
      {environment, [](std::string_view) {}, [](std::string_view) {}, {}},
      {[&](const StartSettings& settings) {
         seen = settings;
         return RunConsole{console, screen, Position{10, 2}};
       },
       [&] { first_position = console.print_position(); throw RunEnd{}; },
       {},
       {}});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(seen.vga, StartSetting::yes);
  EXPECT_EQ(seen.coprocessor, StartSetting::no);
  EXPECT_EQ(seen.hercules, StartSetting::not_given);
  EXPECT_EQ(first_position, (Position{10, 2}));
  EXPECT_EQ(display.at(10, 1).code, 'x');
}

TEST(RunFrame, ConsoleThatCannotOpenIsLogged) {
  std::string log;
  std::vector<std::string> after;
  // The open step throws before there is a RunConsole, so no screen can show a report. The
  // terminal is still given back, and the explanation follows with after_text false, recorded as
  // "-".
  const int status = run_frame(
      {nullptr, [](std::string_view) {}, [&](std::string_view line) { log += line; },
       [&](std::string_view line, bool after_text) { after.push_back(std::string(line) + (after_text ? "+" : "-")); }},
      {[](const StartSettings&) -> RunConsole { raise_run_time_error(57, "/dev/tty"); },
       [] {}, {}, [&] { after.push_back("given back"); }});
  EXPECT_EQ(status, 57);
  EXPECT_EQ(log, "cuedeck: run-time error 57 (device input/output error): /dev/tty\n");
  // Nothing stands on the terminal before it: no line end first.
  EXPECT_EQ(after, (std::vector<std::string>{"given back", log + "-"}));
}

// An error is explained once more after the terminal is given back (where
// standard error is a terminal, the log line above was not written), after
// the report; an orderly end or a stop is not.
TEST(RunFrame, AnErrorIsExplainedAfterTheTerminalIsGivenBack) {
  // Each case lists its events in the order they must happen; the "+" marks an explanation written
  // with after_text true, because a report already stands on the terminal.
  const struct {
    std::function<void()> controller;
    int status;
    std::vector<std::string> after;
  } cases[] = {
      {[] { raise_run_time_error(76, "c:\\mp3serv\\playing"); }, 76,
       {"shown", "given back", "cuedeck: run-time error 76 (path not found): c:\\mp3serv\\playing\n+"}},
      {[] { throw RunEnd{}; }, 0, {"shown", "given back"}},
      {[] { throw ExternalStop{15, {}}; }, 143, {"shown", "given back"}},
  };
  for (const auto& c : cases) {
    DisplayMemory display;
    Console console(display);
    std::vector<std::string> after;
    // Writes into the same list as the give-back step and the explanation, so a single comparison
    // checks their order as well as their presence.
    class Screen final : public ScreenOutput {
     public:
      explicit Screen(std::vector<std::string>& events) : events_(events) {}
      void show(const DisplayMemory&, CursorState) override { events_.push_back("shown"); }

     private:
      std::vector<std::string>& events_;
    } screen(after);
    const int status = run_frame(
        {nullptr, [](std::string_view) {}, [](std::string_view) {},
         [&](std::string_view line, bool after_text) { after.push_back(std::string(line) + (after_text ? "+" : "-")); }},
        {[&](const StartSettings&) { return RunConsole{console, screen, Position{1, 1}}; }, c.controller, {},
         [&] { after.push_back("given back"); }});
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(after, c.after);
  }
}

}  // namespace
}  // namespace cuedeck
