// The frame around the controller: run start (start settings, start checks,
// stop signals, the console taken over without clearing), the controller's
// run, the run-time error report, the end steps and the exit status.
#pragma once

#include <functional>
#include <string_view>

#include "console/console.h"
#include "console/screen_output.h"
#include "lifecycle/error_report.h"
#include "lifecycle/start_settings.h"

namespace cuedeck {

// What the run writes on, opened once the start checks have passed.
struct RunConsole {
  Console& console;
  ScreenOutput& screen;
  Position cursor;  // where the terminal's cursor stood at start
};

using TextSink = std::function<void(std::string_view)>;

struct RunEnvironment {
  // "NAME=value" entries ending with a null pointer; null reads as empty.
  const char* const* environment = nullptr;
  // Empty: the start-check message goes to standard output.
  TextSink write_start_message;
  // Empty: the log line goes to standard error when that is not a terminal
  // (a service manager's log); a person at the terminal reads the screen.
  TextSink write_operator_log;
  // What a failed start check or a run-time error means, once the terminal
  // has been given back. Empty: explain_after_the_run(), which writes it on
  // standard error when that is a terminal (where the operator's log line
  // was not written).
  std::function<void(std::string_view line, bool after_text_on_terminal)> write_after_terminal;
};

struct RunParts {
  // Opens the terminal; the start settings are handed on for whatever
  // display handling it has (none on a Linux terminal: the service tells
  // the journal which were given).
  std::function<RunConsole(const StartSettings&)> open_console;
  std::function<void()> controller;
  // The end steps' close-all; its failures end the closing silently.
  std::function<void()> close_all_files;
  // Gives the terminal back (its modes, the cursor); called once, after the
  // end steps, before anything is written after the run. Empty: nothing to
  // give back here.
  std::function<void()> give_terminal_back;
};

// The whole run; returns the exit status for main to return:
// 0 after the end operation (or the controller's last step), the error
// number after a run-time error, 1 or 2 after a failed start check,
// 128 + signal after a stop signal.
int run_frame(const RunEnvironment& environment, const RunParts& parts);

// From the controller's first step on, with the console already taken over.
int run_controller(Console& console, ScreenOutput& screen,
                   const std::function<void()>& controller,
                   const std::function<void()>& close_all_files,
                   const TextSink& write_operator_log);

// The report line: colour 7, a new line, the text; no line end.
void write_error_report(Console& console, const ReportedError& error);

// The platform's sinks.
void write_standard_output(std::string_view text);
// `line` (with its line end) on standard error when that is a terminal;
// after text the run left on that same terminal without a line end (the
// report, a start-check message), first a line end, so that the line and
// the shell's prompt after it start on lines of their own.
void explain_after_the_run(std::string_view line, bool after_text_on_terminal);

}  // namespace cuedeck
