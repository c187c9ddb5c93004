// Forwards each controller call to its subsystem and stamps a run-time
// error raised inside it with the code position of the controller's call.
#include "controller/operations.h"

#include <utility>

#include "base/run_time_error.h"
#include "base/stop_signals.h"
#include "controller/clock_texts.h"
#include "controller/code_position.h"

namespace cuedeck {
namespace {

template <typename Operation>
auto at(const std::source_location& where, Operation&& operation) {
  try {
    return std::forward<Operation>(operation)();
  } catch (RunTimeError& error) {
    if (error.code_position() == 0) error.set_code_position(code_position(where));
    throw;
  }
}

}  // namespace

void Operations::clear_screen(Where where) {
  at(where, [&] { w_.console.clear_screen(); });
}

void Operations::set_colour(int foreground, Where where) {
  at(where, [&] { w_.console.set_colour(foreground); });
}

void Operations::locate(int row, int column, Where where) {
  at(where, [&] { w_.console.locate(row, column); });
}

void Operations::print_text(std::string_view text, Where where) {
  at(where, [&] { w_.console.print_text(text); });
}

void Operations::end_line(Where where) {
  at(where, [&] { w_.console.end_line(); });
}

std::string Operations::character_from_code(int code, Where where) {
  return at(where, [&] { return Console::character_from_code(code); });
}

std::string Operations::poll_key(Where where) {
  return at(where, [&] { return w_.keys.poll_key(); });
}

void Operations::wait_for_key(std::chrono::milliseconds timeout, Where where) {
  show_screen(false);
  at(where, [&] { w_.keys.wait_for_key(timeout); });
  // The wait returns early on a stop from outside; unwind from here.
  stop_signals::throw_if_requested();
}

void Operations::run_command_line(std::string_view text, Where where) {
  show_screen(false);
  at(where, [&] { w_.runner.run_command_line(text); });
}

void Operations::change_directory(std::string_view path, Where where) {
  at(where, [&] { w_.files.change_directory(path); });
}

void Operations::open_for_input(std::string_view name, int file_number,
                                Where where) {
  at(where, [&] { w_.files.open_for_input(name, file_number, 128); });
}

std::string Operations::read_field(int file_number, Where where) {
  return at(where, [&] { return w_.files.read_field(file_number); });
}

void Operations::close_all_files(Where where) {
  at(where, [&] { w_.files.close_all_files(); });
}

std::string Operations::date_text(Where where) {
  return at(where, [&] { return cuedeck::date_text(w_.clock); });
}

std::string Operations::time_text(Where where) {
  return at(where, [&] { return cuedeck::time_text(w_.clock); });
}

void Operations::check_can_start(std::string_view program, Where where) {
  at(where, [&] { w_.runner.check_can_start(program); });
}

std::string Operations::append_line_directly(std::string_view dos_path,
                                             std::string_view text, Where where) {
  return at(where, [&] { return w_.direct.append_line(dos_path, text); });
}

bool Operations::move_file_directly(std::string_view dos_name,
                                    std::string_view dos_folder, Where where) {
  return at(where, [&] { return w_.direct.move_file(dos_name, dos_folder); });
}

bool Operations::rename_file_directly(std::string_view dos_name,
                                      std::string_view new_name, Where where) {
  return at(where, [&] { return w_.direct.rename_file(dos_name, new_name); });
}

bool Operations::file_exists(std::string_view dos_path, Where where) {
  return at(where, [&] { return w_.direct.file_exists(dos_path); });
}

void Operations::operator_line(std::string_view line) { w_.log.write_line(line); }

std::chrono::milliseconds Operations::elapsed() { return w_.ticks.elapsed(); }

void Operations::raise_pending_fault(Where where) {
  RunTimeError error(pending_arithmetic_fault(), "arithmetic fault");
  error.set_code_position(code_position(where));
  throw error;
}

void Operations::end_operation(Where) {
  throw RunEnd{0};
}

void Operations::show_screen(bool cursor_visible) {
  w_.screen.show(w_.console.display(),
                 CursorState{w_.console.print_position(), cursor_visible});
}

}  // namespace cuedeck
