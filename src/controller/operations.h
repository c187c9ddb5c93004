// The operations as the controller calls them. Each call carries its call
// site, so that a run-time error raised inside it reports the code position
// of that call. The controller sees nothing else of the system.
#pragma once

#include <chrono>
#include <source_location>
#include <string>
#include <string_view>

#include "console/console.h"
#include "controller/ports/clock.h"
#include "controller/ports/command_runner.h"
#include "controller/ports/direct_file_work.h"
#include "controller/ports/key_poll.h"
#include "controller/ports/line_files.h"
#include "controller/ports/screen_output.h"
#include "lifecycle/arithmetic_fault.h"

namespace cuedeck {

// Everything the controller's operations act on; the program entry wires
// the real ones, tests wire in-memory ones.
struct OperationsWiring {
  Console& console;
  ScreenOutput& screen;
  CommandRunner& runner;
  LineFiles& files;
  Clock& clock;
  KeyPoll& keys;
  DirectFileWork& direct;
  OperatorLog& log;
  MonotonicClock& ticks;
};

class Operations {
 public:
  using Where = std::source_location;

  explicit Operations(OperationsWiring wiring) : w_(wiring) {}

  // Console.
  void clear_screen(Where where = Where::current());
  void set_colour(int foreground, Where where = Where::current());
  void locate(int row, int column, Where where = Where::current());
  void print_text(std::string_view text, Where where = Where::current());
  void end_line(Where where = Where::current());
  std::string character_from_code(int code, Where where = Where::current());
  std::string poll_key(Where where = Where::current());
  void wait_for_key(std::chrono::milliseconds timeout,
                    Where where = Where::current());

  // Host.
  void run_command_line(std::string_view text, Where where = Where::current());
  void change_directory(std::string_view path, Where where = Where::current());
  void open_for_input(std::string_view name, int file_number,
                      Where where = Where::current());
  std::string read_field(int file_number, Where where = Where::current());
  void close_all_files(Where where = Where::current());
  std::string date_text(Where where = Where::current());
  std::string time_text(Where where = Where::current());
  void check_can_start(std::string_view program, Where where = Where::current());
  // The direct file work: see controller/direct_file_work.h.
  std::string append_line_directly(std::string_view dos_path, std::string_view text,
                                   Where where = Where::current());
  bool move_file_directly(std::string_view dos_name, std::string_view dos_folder,
                          Where where = Where::current());
  bool rename_file_directly(std::string_view dos_name, std::string_view new_name,
                            Where where = Where::current());
  bool file_exists(std::string_view dos_path, Where where = Where::current());
  void operator_line(std::string_view line);
  std::chrono::milliseconds elapsed();

  // Run frame. The check is one test of one cell on the normal path.
  void statement_check(Where where = Where::current()) const {
    if (pending_arithmetic_fault() != 0) [[unlikely]] raise_pending_fault(where);
  }
  [[noreturn]] void end_operation(Where where = Where::current());

 private:
  [[noreturn]] static void raise_pending_fault(Where where);
  void show_screen(bool cursor_visible);

  OperationsWiring w_;
};

}  // namespace cuedeck
