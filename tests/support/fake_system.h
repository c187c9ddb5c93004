// In-memory stand-ins for everything the controller's operations act on:
// a recording command runner, scripted line files and keys, a fixed clock.
// The console and display memory are the real ones.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/run_time_error.h"
#include "console/console.h"
#include "console/display_memory.h"
#include "console/key_poll.h"
#include "console/screen_output.h"
#include "console/terminal_screen.h"
#include "controller/operations.h"
#include "dos/command_quoting.h"
#include "lifecycle/arithmetic_fault.h"
#include "ports/clock.h"
#include "ports/command_runner.h"
#include "ports/direct_file_work.h"
#include "ports/line_files.h"
#include "ports/operator_log.h"
#include "ports/upload_watch.h"

namespace cuedeck::testing {

struct RecordingRunner : CommandRunner {
  std::vector<std::string> commands;
  std::vector<std::string> checks;  // programs checked before a start
  // Called with each command before it is recorded, e.g. to throw.
  std::function<void(std::string_view)> on_command;
  // What the command does to the drive (set by FakeSystem).
  std::function<void(std::string_view)> effect;
  // Called with each check, e.g. to throw as for a missing player.
  std::function<void(std::string_view)> on_check;
  void run_command_line(std::string_view text) override {
    if (on_command) on_command(text);
    commands.emplace_back(text);
    if (effect) effect(text);
  }
  void check_can_start(std::string_view program) override {
    if (on_check) on_check(program);
    checks.emplace_back(program);
  }
};

// Each open for input of a name takes the next script for that name.
struct ScriptedFiles : LineFiles {
  std::vector<std::string> directories;  // every change directory, in order
  std::map<std::string, std::deque<std::vector<std::string>>> scripts;
  std::vector<std::string> open_fields;
  std::size_t next_field = 0;
  bool open = false;
  int opens = 0;
  std::function<void(std::string_view)> on_change_directory;

  void change_directory(std::string_view path) override {
    if (on_change_directory) on_change_directory(path);
    directories.emplace_back(path);
  }
  void open_for_input(std::string_view name, int file_number, int) override {
    if (open) raise_run_time_error(55);
    auto& queue = scripts[std::string(name)];
    if (queue.empty()) raise_run_time_error(53, std::string(name));
    open_fields = queue.front();
    if (queue.size() > 1) queue.pop_front();  // the last script repeats
    next_field = 0;
    open = file_number == 1;
    ++opens;
  }
  std::string read_field(int) override {
    if (!open) raise_run_time_error(52);
    if (next_field >= open_fields.size()) raise_run_time_error(62);
    return open_fields[next_field++];
  }
  void close_all_files() override { open = false; }
};

struct FixedClock : Clock {
  ClockReading reading{1999, 12, 24, 18, 5, 33, 0};
  ClockReading now() override { return reading; }
};

// Keys come out one per poll; when the script runs out, polls return "".
// The waits are the upload watch's too: each settles an upload when the
// next entry of `uploads_settle` says so, and the cycle head's settling
// is counted.
struct ScriptedKeys : KeyPoll, UploadWatch {
  std::deque<std::string> keys;
  long polls = 0;
  std::vector<std::chrono::milliseconds> waits;
  std::chrono::milliseconds pass_length{1250};
  std::deque<bool> uploads_settle;
  // What happened, in order: "poll" runs are not recorded, waits as
  // "wait", the cycle head's settling as "settle".
  std::function<void(std::string_view)> on_event;
  // What a wait does meanwhile (set by FakeSystem: the clock moves on).
  std::function<void(std::chrono::milliseconds)> on_wait;
  std::string poll_key() override {
    ++polls;
    if (keys.empty()) return {};
    std::string key = keys.front();
    keys.pop_front();
    return key;
  }
  void wait_for_key(std::chrono::milliseconds timeout) override {
    waits.push_back(timeout);
    if (on_wait) on_wait(timeout);
  }
  std::chrono::milliseconds idle_pass_length() override { return pass_length; }
  bool wait_for_key_or_upload(std::chrono::milliseconds timeout) override {
    wait_for_key(timeout);
    if (on_event) on_event("wait");
    if (uploads_settle.empty()) return false;
    const bool settled = uploads_settle.front();
    uploads_settle.pop_front();
    return settled;
  }
  void let_landing_uploads_settle() override {
    if (on_event) on_event("settle");
  }
};

// The drive as far as the controller checks it: every listed song is in
// the service root until a move takes it into the play folder; moves,
// renames and deletes work unless a test says otherwise.
struct RecordingDirectWork : DirectFileWork {
  std::vector<std::string> appended;  // "path|text"
  std::vector<std::string> moved;     // "name|folder"
  std::vector<std::string> renamed;   // "name|new name"
  std::set<std::string> left_queue;
  std::set<std::string> in_play_folder;
  std::set<std::string> unmovable;      // moves of these leave them queued
  std::set<std::string> absent;         // files of the service root that are not there
  std::vector<std::string> returned;    // songs a wildcard move took from the play folder
  int failing_deletes = 0;              // deletes of playing.mp3 that fail
  std::string append_problem;           // non-empty: appends fail with it

  std::string append_line(std::string_view path, std::string_view text) override {
    if (!append_problem.empty()) return append_problem;
    appended.push_back(std::string(path) + "|" + std::string(text));
    return {};
  }
  bool move_file(std::string_view name, std::string_view folder) override {
    moved.push_back(std::string(name) + "|" + std::string(folder));
    if (folder == "c:\\mp3serv\\playing") return move_to_play_folder(std::string(name));
    return return_to_queue(std::string(name));
  }
  bool rename_file(std::string_view name, std::string_view new_name) override {
    renamed.push_back(std::string(name) + "|" + std::string(new_name));
    return take_playing_name(std::string(name));
  }
  bool last_echo_arrived = true;
  std::int64_t file_size(std::string_view) override { return 0; }
  std::string line_appended(std::string_view, std::string_view, std::int64_t) override {
    return last_echo_arrived ? std::string() : append_problem;
  }
  bool file_exists(std::string_view path) override {
    constexpr std::string_view play = "c:\\mp3serv\\playing\\", root = "c:\\mp3serv\\";
    if (path.starts_with(play)) return in_play_folder.contains(std::string(path.substr(play.size())));
    if (path.starts_with(root)) {
      const std::string name(path.substr(root.size()));
      return !left_queue.contains(name) && !absent.contains(name);
    }
    return false;
  }

  // A history line's echo appends as a direct append would, and fails
  // with it (append_problem): the line as echo writes it, quotes undone.
  bool apply_history_echo(std::string_view command) {
    const std::size_t redirect = command.rfind(">>");
    if (!command.starts_with("echo ") || redirect == std::string_view::npos) return false;
    const std::string_view target = command.substr(redirect + 2);
    if (target != "c:\\mp3serv\\history.txt" && target != "history.txt") return false;
    std::string_view text = command.substr(5, redirect - 5);
    std::string line(text);
    if (const std::size_t quote = text.find('"'); quote != std::string_view::npos) {
      std::string name;
      dos::read_quoted_part(text, quote, name);
      line = std::string(text.substr(0, quote)) + name;
    }
    last_echo_arrived = append_problem.empty();
    if (last_echo_arrived) appended.push_back(std::string(target) + "|" + line);
    return true;
  }

  // The effect of the commands that move the song, run in `folder`.
  void apply(std::string_view command, std::string_view folder) {
    if (apply_history_echo(command)) return;
    std::string name;
    if (const std::size_t quote = command.find('"'); quote != std::string_view::npos) {
      dos::read_quoted_part(command, quote, name);
    }
    if (command.starts_with("move \"") && command.ends_with(" c:\\mp3serv\\playing>nul")) {
      move_to_play_folder(name);
    } else if (command.starts_with("move \"") && command.ends_with(" c:\\mp3serv>nul")) {
      return_to_queue(name);
    } else if (command == "move *.mp3 c:\\mp3serv>nul" && folder == "c:\\mp3serv\\playing") {
      return_every_song();
    } else if (command.starts_with("rename \"")) {
      take_playing_name(name);
    } else if (command == "del playing.mp3>nul") {
      if (failing_deletes > 0) {
        --failing_deletes;
      } else {
        in_play_folder.erase("playing.mp3");
      }
    }
  }

  bool move_to_play_folder(const std::string& name) {
    if (unmovable.contains(name)) return false;
    left_queue.insert(name);
    in_play_folder.insert(name);
    return true;
  }
  bool return_to_queue(const std::string& name) {
    if (!in_play_folder.erase(name)) return false;
    left_queue.erase(name);
    return true;
  }
  // As the interpreter does it: playing.mp3 goes along when it is there.
  void return_every_song() {
    for (const auto& name : in_play_folder) {
      returned.push_back(name);
      left_queue.erase(name);
    }
    in_play_folder.clear();
  }
  bool take_playing_name(const std::string& name) {
    if (!in_play_folder.contains(name)) return false;
    if (name == "playing.mp3") return true;
    if (in_play_folder.contains("playing.mp3")) return false;
    in_play_folder.erase(name);
    in_play_folder.insert("playing.mp3");
    return true;
  }
};

struct RecordingLog : OperatorLog {
  std::vector<std::string> lines;
  struct Event {
    HistoryEvent event;
    std::string song, dos_path;
  };
  std::vector<Event> events;
  void write_line(std::string_view line) override { lines.emplace_back(line); }
  void history_event(HistoryEvent event, std::string_view song, std::string_view dos_path) override {
    events.push_back({event, std::string(song), std::string(dos_path)});
  }
};

// Moves only when a test moves it.
struct SetClock : MonotonicClock {
  std::chrono::milliseconds now{0};
  std::chrono::milliseconds elapsed() override { return now; }
};

struct FakeSystem {
  DisplayMemory display{80};
  Console console{display};
  NoScreen screen;
  RecordingRunner runner;
  ScriptedFiles files;
  FixedClock clock;
  ScriptedKeys keys;
  RecordingDirectWork direct;
  RecordingLog log;
  SetClock ticks;
  Operations ops{OperationsWiring{console, screen, runner, files, clock, keys,
                                  direct, log, ticks, keys}};
  FakeSystem() {
    runner.effect = [this](std::string_view command) {
      direct.apply(command, files.directories.empty() ? "" : files.directories.back());
    };
    keys.on_wait = [this](std::chrono::milliseconds timeout) { ticks.now += timeout; };
  }
  // The pending fault cell is run state: leave none behind for the next test.
  ~FakeSystem() { take_arithmetic_fault(); }
  FakeSystem(const FakeSystem&) = delete;
  FakeSystem& operator=(const FakeSystem&) = delete;

  // The history lines as appended, without their target.
  std::vector<std::string> history() const {
    std::vector<std::string> out;
    for (const auto& line : direct.appended) out.push_back(line.substr(line.find('|') + 1));
    return out;
  }
};

}  // namespace cuedeck::testing
