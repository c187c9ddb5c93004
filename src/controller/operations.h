// The operations as the controller calls them. Each call carries the code
// position of its call site, which a run-time error raised inside it
// reports. The controller sees nothing else of the system.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/key_poll.h"
#include "console/screen_output.h"
#include "controller/code_position.h"
#include "lifecycle/arithmetic_fault.h"
#include "ports/clock.h"
#include "ports/command_runner.h"
#include "ports/direct_file_work.h"
#include "ports/line_files.h"
#include "ports/operator_log.h"
#include "ports/upload_watch.h"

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
  UploadWatch& uploads;
};

class Operations {
 public:
  explicit Operations(OperationsWiring wiring) : w_(wiring) {}

  // Console.
  void clear_screen(CodePosition at);
  void set_colour(CodePosition at, int foreground);
  void locate(CodePosition at, int row, int column);
  void print_text(CodePosition at, std::string_view text);
  void end_line(CodePosition at);
  std::string character_from_code(CodePosition at, int code);
  std::string poll_key(CodePosition at);
  // True when an upload settled rather than a key or the timeout ending
  // the wait (see ports/upload_watch.h).
  bool wait_for_key_or_upload(CodePosition at, std::chrono::milliseconds timeout);
  std::chrono::milliseconds idle_pass_length();
  void let_landing_uploads_settle();

  // Host.
  void run_command_line(CodePosition at, std::string_view text);
  void change_directory(CodePosition at, std::string_view path);
  void open_for_input(CodePosition at, std::string_view name, int file_number);
  std::string read_field(CodePosition at, int file_number);
  void close_all_files(CodePosition at);
  std::string date_text(CodePosition at);
  std::string time_text(CodePosition at);
  void check_can_start(CodePosition at, std::string_view program);
  // The direct file work: see ports/direct_file_work.h.
  std::string append_line_directly(CodePosition at, std::string_view dos_path,
                                   std::string_view text);
  bool move_file_directly(CodePosition at, std::string_view dos_name,
                          std::string_view dos_folder);
  bool rename_file_directly(CodePosition at, std::string_view dos_name,
                            std::string_view new_name);
  bool file_exists(CodePosition at, std::string_view dos_path);
  // Looks that never fail: see ports/direct_file_work.h.
  std::int64_t file_size(std::string_view dos_path);
  std::string line_appended(std::string_view dos_path, std::string_view text, std::int64_t size_before);
  void operator_line(std::string_view line);
  void history_event(HistoryEvent event, std::string_view song_name, std::string_view dos_path);
  std::chrono::milliseconds elapsed();

  // Run frame. The check is one test of one cell on the normal path.
  void statement_check(CodePosition at) const {
    if (pending_arithmetic_fault() != 0) [[unlikely]] raise_pending_fault(at);
  }
  [[noreturn]] void end_operation(CodePosition at);

 private:
  [[noreturn]] static void raise_pending_fault(CodePosition at);
  void show_screen(bool cursor_visible);

  OperationsWiring w_;
};

}  // namespace cuedeck
