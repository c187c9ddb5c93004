// Forwards each controller call to its subsystem and stamps a run-time
// error raised inside it with the code position of the controller's call.
#include "controller/operations.h"

#include <utility>

#include "base/run_time_error.h"
#include "base/stop_signals.h"
#include "controller/clock_texts.h"

namespace cuedeck {
namespace {

// Runs the operation at once and hands back its result, so one wrapper serves calls that return
// text, a bool or nothing. The position matters only when a RunTimeError comes out; other
// exceptions pass through untouched.
template <typename Operation>
auto stamped(CodePosition at, Operation&& operation) {
  try {
    return std::forward<Operation>(operation)();
  } catch (RunTimeError& error) {
    // Zero means no position has been set yet. An error that already carries one keeps it, so the
    // stamp nearest the fault wins over this outer one.
    if (error.code_position() == 0) error.set_code_position(at.number());
    // A bare throw passes on the same object, caught by reference, so the position just set
    // travels with it.
    throw;
  }
}

}  // namespace

void Operations::clear_screen(CodePosition at) {
  stamped(at, [&] { w_.console.clear_screen(); });
}

void Operations::set_colour(CodePosition at, int foreground) {
  stamped(at, [&] { w_.console.set_colour(foreground); });
}

void Operations::locate(CodePosition at, int row, int column) {
  stamped(at, [&] { w_.console.locate(row, column); });
}

// The lambda captures by reference and has finished when stamped returns, so the viewed text need
// only live for this call.
void Operations::print_text(CodePosition at, std::string_view text) {
  stamped(at, [&] { w_.console.print_text(text); });
}

void Operations::end_line(CodePosition at) {
  stamped(at, [&] { w_.console.end_line(); });
}

std::string Operations::character_from_code(CodePosition at, int code) {
  return stamped(at, [&] { return Console::character_from_code(code); });
}

std::string Operations::poll_key(CodePosition at) {
  return stamped(at, [&] { return w_.keys.poll_key(); });
}

// Shows the screen before blocking, so that everything printed so far is visible during the wait,
// with the cursor hidden. True means an upload ended the wait, which lets the idle pass skip its
// remaining polls.
bool Operations::wait_for_key_or_upload(CodePosition at, std::chrono::milliseconds timeout) {
  show_screen(false);
  const bool upload = stamped(at, [&] { return w_.uploads.wait_for_key_or_upload(timeout); });
  // The wait returns early on a stop from outside; unwind from here.
  stop_signals::throw_if_requested();
  // Reached only when no stop was requested; otherwise the upload result is dropped with the
  // unwinding.
  return upload;
}

// Takes no code position, so an error raised below would leave here unstamped.
std::chrono::milliseconds Operations::idle_pass_length() { return w_.uploads.idle_pass_length(); }

void Operations::let_landing_uploads_settle() { w_.uploads.let_landing_uploads_settle(); }

// The screen goes out first because a command such as the player can run for a whole song.
void Operations::run_command_line(CodePosition at, std::string_view text) {
  show_screen(false);
  stamped(at, [&] { w_.runner.run_command_line(text); });
}

void Operations::change_directory(CodePosition at, std::string_view path) {
  stamped(at, [&] { w_.files.change_directory(path); });
}

void Operations::open_for_input(CodePosition at, std::string_view name, int file_number) {
  stamped(at, [&] { w_.files.open_for_input(name, file_number, 128); });
}

std::string Operations::read_field(CodePosition at, int file_number) {
  return stamped(at, [&] { return w_.files.read_field(file_number); });
}

void Operations::close_all_files(CodePosition at) {
  stamped(at, [&] { w_.files.close_all_files(); });
}

// The cuedeck:: prefix is needed: inside the class, the member of the same name hides the free
// function.
std::string Operations::date_text(CodePosition at) {
  return stamped(at, [&] { return cuedeck::date_text(w_.clock); });
}

std::string Operations::time_text(CodePosition at) {
  return stamped(at, [&] { return cuedeck::time_text(w_.clock); });
}

void Operations::check_can_start(CodePosition at, std::string_view program) {
  stamped(at, [&] { w_.runner.check_can_start(program); });
}

std::string Operations::append_line_directly(CodePosition at, std::string_view dos_path,
                                             std::string_view text) {
  return stamped(at, [&] { return w_.direct.append_line(dos_path, text); });
}

// Stands in for the move command when its text would pass 124 characters: a 104-character name
// gives at least 5 + 104 + 1 + 18 + 4 = 132. A false result has to be checked by the caller, as no
// error is raised for it.
bool Operations::move_file_directly(CodePosition at, std::string_view dos_name,
                                    std::string_view dos_folder) {
  return stamped(at, [&] { return w_.direct.move_file(dos_name, dos_folder); });
}

bool Operations::rename_file_directly(CodePosition at, std::string_view dos_name,
                                      std::string_view new_name) {
  return stamped(at, [&] { return w_.direct.rename_file(dos_name, new_name); });
}

bool Operations::file_exists(CodePosition at, std::string_view dos_path) {
  return stamped(at, [&] { return w_.direct.file_exists(dos_path); });
}

std::int64_t Operations::file_size(std::string_view dos_path) { return w_.direct.file_size(dos_path); }

std::string Operations::line_appended(std::string_view dos_path, std::string_view text,
                                      std::int64_t size_before) {
  return w_.direct.line_appended(dos_path, text, size_before);
}

void Operations::operator_line(std::string_view line) { w_.log.write_line(line); }

void Operations::history_event(HistoryEvent event, std::string_view song_name,
                               std::string_view dos_path) {
  w_.log.history_event(event, song_name, dos_path);
}

// Read from the ticks, not from the clock behind date_text and time_text; the 60-second retry of a
// passed-over song is measured on it.
std::chrono::milliseconds Operations::elapsed() { return w_.ticks.elapsed(); }

// Never returns. The recorded fault's number becomes the error's number, so a pending 6 surfaces
// as run-time error 6 at the position of the check that noticed it, not where the arithmetic went
// wrong.
void Operations::raise_pending_fault(CodePosition at) {
  RunTimeError error(pending_arithmetic_fault(), "arithmetic fault");
  error.set_code_position(at.number());
  throw error;
}

// Ends the run by unwinding out of the endless loop in Jukebox::run, with exit status 0 even when
// the intro is missing. The position is unused because this is no error.
void Operations::end_operation(CodePosition) {
  throw RunEnd{0};
}

// The cursor is placed at the console's current print position, so it follows the last locate or
// print.
void Operations::show_screen(bool cursor_visible) {
  w_.screen.show(w_.console.display(),
                 CursorState{w_.console.print_position(), cursor_visible});
}

}  // namespace cuedeck
