// The command's life, in one poll loop: its output drawn as it comes, keys
// forwarded as they are typed, a stop signal ending it; then its last
// output and its unread keys collected, and the console's state put back.
#include "host/interpreter_runner.h"

#include <poll.h>
#include <unistd.h>

#include <sys/wait.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>

#include "base/cp437.h"
#include "base/failure_map.h"
#include "base/program_search.h"
#include "base/run_time_error.h"
#include "base/stop_signals.h"
#include "host/child_process.h"
#include "host/display_terminal.h"
#include "host/interpreter_command.h"
#include "host/pseudo_terminal.h"

extern char** environ;

namespace cuedeck {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the interpreter's group may still do after the interpreter itself
// has ended, before it is ended: a background process the command left
// behind must not hold the service.
constexpr auto kLeftOverTime = 200ms;
constexpr auto kEndGrace = 200ms;
// How long the kernel may take to pass the last output and keys along.
constexpr auto kDrainLimit = 1000ms;
// The terminal's answers to queries wait in the key queue until the command
// reads them; one that keeps asking and never reads gets no more queued.
constexpr std::size_t kAnswerBacklog = 4096;

// While the command runs the cursor shows where it writes; afterwards the
// print position is exactly what it was and the cursor hidden again, on
// every way out.
class CommandScreen {
 public:
  CommandScreen(Console& console, ScreenOutput& screen)
      : console_(console), screen_(screen), saved_(console.print_state()) {
    show(saved_.position, true);
  }
  ~CommandScreen() {
    console_.restore_print_state(saved_);
    try {
      show(saved_.position, false);
    } catch (...) {
      // Already unwinding from the command's failure or a stop: the
      // terminal is set right again by the end of the run.
    }
  }
  void show(Position cursor, bool visible) {
    screen_.show(console_.display(), CursorState{cursor, visible});
  }
  Position start() const { return saved_.position; }

 private:
  Console& console_;
  ScreenOutput& screen_;
  PrintState saved_;
};

// The poll loop's state for one command.
class CommandSession {
 public:
  CommandSession(PseudoTerminal& terminal, ChildProcess& child,
                 DisplayTerminal& output, CommandScreen& screen,
                 KeyboardBuffer* keyboard, std::string keys)
      : terminal_(terminal),
        child_(child),
        output_(output),
        screen_(screen),
        keyboard_(keyboard),
        keys_(std::move(keys)) {}

  void run() {
    while (!finished()) pump_once();
    terminal_.drain_output([this](std::string_view bytes) { draw(bytes); },
                           kDrainLimit);
  }

  // Keys forwarded and not read, then keys never forwarded, in typed order.
  std::string unread_keys() {
    std::string unread;
    if (forwarded_any_) unread = terminal_.take_unread_input(kDrainLimit);
    return unread + keys_;
  }

 private:
  bool finished() {
    if (!child_.reaped()) return false;
    if (!child_.group_alive()) return true;
    if (Clock::now() < left_over_deadline_) return false;
    child_.end_group(kEndGrace);
    return true;
  }

  void pump_once() {
    enum { kOutput, kExit, kKeys, kStop, kCount };
    pollfd fds[kCount] = {};
    fds[kOutput] = {terminal_.master_fd(),
                    static_cast<short>(POLLIN | (keys_.empty() ? 0 : POLLOUT)), 0};
    fds[kExit] = {child_.reaped() ? -1 : child_.exit_fd(), POLLIN, 0};
    bool keys_open = keyboard_ && Clock::now() >= keyboard_quiet_until_;
    fds[kKeys] = {keys_open ? keyboard_->input_fd() : -1, POLLIN, 0};
    fds[kStop] = {stop_signals::wake_fd(), POLLIN, 0};
    // Without an exit descriptor, or with left-overs to watch, look again soon.
    bool watch = child_.reaped() || child_.exit_fd() < 0 || !keys_open;
    int ready = ::poll(fds, kCount, watch ? 10 : -1);
    if (ready < 0 && errno != EINTR) ready = 0;

    if ((fds[kStop].revents & POLLIN) && stop_signals::requested() != 0) {
      stop();
    }
    if (fds[kOutput].revents & POLLIN) draw(terminal_.read_output());
    if (fds[kKeys].revents) take_keys(fds[kKeys].revents);
    forward_keys();
    if (!child_.reaped() &&
        ((fds[kExit].revents & POLLIN) || child_.exit_fd() < 0)) {
      if (child_.exit_fd() >= 0) {
        child_.reap();
      } else if (!child_.try_reap()) {
        return;
      }
      left_over_deadline_ = Clock::now() + kLeftOverTime;
    }
  }

  void draw(std::string_view bytes) {
    if (bytes.empty()) return;
    output_.write(bytes);
    std::string answers = output_.take_replies();
    if (keys_.size() < kAnswerBacklog) keys_ += answers;
    screen_.show(output_.cursor(), true);
  }

  void take_keys(short events) {
    std::string typed = keyboard_->take_typed_bytes();
    if (typed.empty()) {
      // Nothing came of it (a hang-up, or a sequence not yet complete):
      // look again a little later instead of spinning.
      keyboard_quiet_until_ = Clock::now() + 20ms;
      if (events & (POLLHUP | POLLERR | POLLNVAL)) keyboard_ = nullptr;
    }
    keys_ += typed;
  }

  void forward_keys() {
    if (keys_.empty()) return;
    std::size_t written = terminal_.write_input(keys_);
    if (written > 0) forwarded_any_ = true;
    keys_.erase(0, written);
  }

  void stop() {
    // Looked at before the group is ended, which would decide it.
    child_.try_reap();
    const int status = child_.wait_status();
    const bool had_ended = child_.reaped() && WIFEXITED(status) && WEXITSTATUS(status) < 128;
    child_.end_group(kEndGrace);
    try {
      stop_signals::throw_if_requested();
    } catch (ExternalStop& stop) {
      stop.command_had_ended = had_ended;
      throw;
    }
  }

  PseudoTerminal& terminal_;
  ChildProcess& child_;
  DisplayTerminal& output_;
  CommandScreen& screen_;
  KeyboardBuffer* keyboard_;
  std::string keys_;
  bool forwarded_any_ = false;
  Clock::time_point keyboard_quiet_until_{};
  Clock::time_point left_over_deadline_{};
};

}  // namespace

InterpreterRunner::InterpreterRunner(Console& console, ScreenOutput& screen,
                                     KeyboardBuffer& keyboard,
                                     std::vector<std::string> environment)
    : console_(console),
      screen_(screen),
      keyboard_(keyboard),
      environment_(std::move(environment)),
      program_(interpreter_path(environment_)) {}

InterpreterRunner::~InterpreterRunner() = default;

void InterpreterRunner::check_can_start(std::string_view program) {
  if (!program_) raise_run_time_error(5, "COMSPEC");
  struct stat info;
  if (::stat(program_->c_str(), &info) != 0) {
    raise_run_time_error(start_error_number(errno, *program_), *program_);
  }
  if (!S_ISREG(info.st_mode) || ::access(program_->c_str(), X_OK) != 0) {
    raise_run_time_error(75, *program_);
  }
  // The interpreter looks for programs on the PATH of the environment it
  // is handed.
  const std::string path = search_path(environment_);
  if (!find_program_on_path(program, path)) {
    raise_run_time_error(53, "the player " + std::string(program) + ", not found on PATH=" + path);
  }
}

void InterpreterRunner::journal_failures_of(std::string program,
                                            std::function<void(const std::string&)> journal) {
  watched_program_ = std::move(program);
  journal_ = std::move(journal);
}

std::vector<std::string> InterpreterRunner::process_environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
  return entries;
}

void InterpreterRunner::run_command_line(std::string_view command_text) {
  if (!program_) raise_run_time_error(5, "COMSPEC");
  const std::string& program = *program_;
  const std::vector<std::string> arguments = interpreter_arguments(command_text);
  if (!terminal_) {
    terminal_ = std::make_unique<PseudoTerminal>(DisplayMemory::kRows,
                                                 console_.display().width());
  }

  CommandScreen screen(console_, screen_);
  terminal_->prepare_for_command();
  const bool headless = keyboard_.input_fd() < 0;
  std::string keys = headless ? std::string() : keyboard_.take_typed_bytes();

  std::optional<ChildProcess> child;
  try {
    child.emplace(program, arguments, environment_, terminal_->slave_path());
  } catch (const RunTimeError&) {
    if (!keys.empty()) keyboard_.give_back(keys);
    throw;
  }

  DisplayTerminal output(console_.display(), screen.start(),
                         console_.attribute());
  CommandSession session(*terminal_, *child, output, screen,
                         headless ? nullptr : &keyboard_, std::move(keys));
  try {
    session.run();
  } catch (ExternalStop& stop) {
    stop.running_command = utf8_from_cp437(command_text.substr(0, kCommandTextLimit));
    throw;
  }
  if (journal_) {
    const std::string line = failed_program_line(command_text, watched_program_, child->wait_status());
    if (!line.empty()) journal_(line);
  }
  if (!headless) {
    std::string unread = session.unread_keys();
    if (!unread.empty()) keyboard_.give_back(unread);
  }
}

}  // namespace cuedeck
