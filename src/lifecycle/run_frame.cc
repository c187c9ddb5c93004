// The run's four ends and the end steps they share. Every way out of the
// controller comes back here as a return or an exception, so the end steps
// run once and main only has to return the status.
#include "lifecycle/run_frame.h"

#include <exception>
#include <new>
#include <string>

#include "base/journal.h"
#include "base/stop_signals.h"
#include "lifecycle/arithmetic_fault.h"
#include "lifecycle/exit_status.h"
#include "lifecycle/start_checks.h"

namespace cuedeck {
namespace {

TextSink or_default(const TextSink& sink, void (*fallback)(std::string_view)) {
  return sink ? sink : TextSink(fallback);
}

// The journal at one priority, for a run given no sink of its own.
TextSink or_journal(const TextSink& sink, JournalPriority priority) {
  return sink ? sink : TextSink([priority](std::string_view line) { write_to_journal(priority, line); });
}

void close_files_quietly(const std::function<void()>& close_all_files) {
  if (!close_all_files) return;
  try {
    close_all_files();
  } catch (...) {
    // A file that cannot be closed is left to the system; the run ends anyway.
  }
}

void show_final_screen(Console& console, ScreenOutput& screen) {
  try {
    screen.show(console.display(), CursorState{console.print_position(), true});
  } catch (...) {
    // The terminal may be gone (a hang-up); nothing is left to show it on.
  }
}

void end_steps(Console& console, ScreenOutput& screen,
               const std::function<void()>& close_all_files) {
  close_files_quietly(close_all_files);
  show_final_screen(console, screen);
}

// How the run ended, and what that means in one line when it was an error.
struct RunOutcome {
  int status = kExitOrderly;
  std::string explanation;
};

RunOutcome report_run_time_error(Console& console, const RunTimeError& error,
                                 const TextSink& write_operator_log) {
  const ReportedError reported = enter_run_time_error(error);
  write_error_report(console, reported);
  std::string line = operator_log_line(reported);
  write_operator_log(line);
  return {exit_status_after_error(reported.number), std::move(line)};
}

std::string stop_log_line(const ExternalStop& stop) {
  std::string line = "cuedeck: stopped by signal " + std::to_string(stop.signal);
  if (!stop.running_command.empty()) line += " while running: " + stop.running_command;
  return line + "\n";
}

void explain(const RunEnvironment& environment, std::string_view line, bool after_text_on_terminal) {
  if (line.empty()) return;
  if (environment.write_after_terminal) {
    environment.write_after_terminal(line, after_text_on_terminal);
  } else {
    explain_after_the_run(line, after_text_on_terminal);
  }
}

void give_terminal_back(const RunParts& parts) {
  if (!parts.give_terminal_back) return;
  try {
    parts.give_terminal_back();
  } catch (...) {
    // The terminal may be gone (a hang-up); the run ends anyway.
  }
}

int fail_start_check(const StartCheckFailure& failure, const RunEnvironment& environment) {
  or_default(environment.write_start_message, write_standard_output)(failure.message);
  const std::string line =
      "cuedeck: " + std::string(failure.message) + ": " + std::string(failure.explanation) + "\n";
  or_journal(environment.write_operator_log, JournalPriority::error)(line);
  explain(environment, line, true);
  return failure.exit_status;
}

RunOutcome run_and_end(Console& console, ScreenOutput& screen, const std::function<void()>& controller,
                       const std::function<void()>& close_all_files, const TextSink& log,
                       const TextSink& stop_log) {
  RunOutcome outcome;
  try {
    try {
      controller();
    } catch (const RunTimeError&) {
      throw;  // itself a std::exception, and already numbered
    } catch (const std::bad_alloc&) {
      // Out of memory outside any operation's own check: error 7, no position.
      throw RunTimeError(7, "the run's memory");
    } catch (const std::exception& failure) {
      // A library failure no operation turned into an error number.
      throw RunTimeError(51, failure.what());
    }
  } catch (const RunTimeError& error) {
    outcome = report_run_time_error(console, error, log);
  } catch (const RunEnd& end) {
    outcome.status = end.exit_status;
  } catch (const ExternalStop& stop) {
    stop_log(stop_log_line(stop));
    outcome.status = exit_status_after_stop(stop.signal);
  }
  end_steps(console, screen, close_all_files);
  return outcome;
}

}  // namespace

void write_error_report(Console& console, const ReportedError& error) {
  console.set_colour(7);
  console.end_line();
  console.print_text(error_report_text(error));
}

int run_controller(Console& console, ScreenOutput& screen,
                   const std::function<void()>& controller,
                   const std::function<void()>& close_all_files,
                   const TextSink& write_operator_log) {
  return run_and_end(console, screen, controller, close_all_files,
                     or_journal(write_operator_log, JournalPriority::error),
                     or_journal(write_operator_log, JournalPriority::notice))
      .status;
}

int run_frame(const RunEnvironment& environment, const RunParts& parts) {
  reset_arithmetic_unit();
  take_arithmetic_fault();
  const StartSettings settings = read_start_settings(environment.environment);
  if (const auto failure = run_start_checks()) return fail_start_check(*failure, environment);

  const TextSink log = or_journal(environment.write_operator_log, JournalPriority::error);
  // A stop signal is an orderly end, not an error.
  const TextSink stop_log = or_journal(environment.write_operator_log, JournalPriority::notice);
  try {
    stop_signals::install();
    RunConsole run_console = parts.open_console(settings);
    run_console.console.take_over(run_console.cursor);
    const RunOutcome outcome = run_and_end(run_console.console, run_console.screen, parts.controller,
                                           parts.close_all_files, log, stop_log);
    give_terminal_back(parts);
    explain(environment, outcome.explanation, true);
    return outcome.status;
  } catch (const RunTimeError& error) {
    // The terminal could not be opened: no screen to report on.
    const ReportedError reported = enter_run_time_error(error);
    const std::string line = operator_log_line(reported);
    log(line);
    give_terminal_back(parts);
    explain(environment, line, false);
    return exit_status_after_error(reported.number);
  } catch (const ExternalStop& stop) {
    stop_log(stop_log_line(stop));
    give_terminal_back(parts);
    return exit_status_after_stop(stop.signal);
  }
}

}  // namespace cuedeck
