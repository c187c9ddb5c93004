// In-memory stand-ins for everything the controller's operations act on:
// a recording command runner, scripted line files and keys, a fixed clock.
// The console and display memory are the real ones.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/display_memory.h"
#include "console/keyboard.h"
#include "console/screen_output.h"
#include "controller/direct_file_work.h"
#include "controller/operations.h"
#include "host/clock.h"
#include "host/command_runner.h"
#include "host/line_files.h"
#include "lifecycle/arithmetic_fault.h"
#include "lifecycle/run_time_error.h"

namespace cuedeck::testing {

struct RecordingRunner : CommandRunner {
  std::vector<std::string> commands;
  // Called with each command before it is recorded, e.g. to throw.
  std::function<void(std::string_view)> on_command;
  void run_command_line(std::string_view text) override {
    if (on_command) on_command(text);
    commands.emplace_back(text);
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
struct ScriptedKeys : KeyPoll {
  std::deque<std::string> keys;
  long polls = 0;
  long waits = 0;
  std::string poll_key() override {
    ++polls;
    if (keys.empty()) return {};
    std::string key = keys.front();
    keys.pop_front();
    return key;
  }
  void wait_for_key(std::chrono::milliseconds) override { ++waits; }
};

struct RecordingDirectWork : DirectFileWork {
  std::vector<std::string> appended;  // "path|text"
  std::vector<std::string> moved;     // "name|folder"
  void append_line(std::string_view path, std::string_view text) override {
    appended.push_back(std::string(path) + "|" + std::string(text));
  }
  bool move_file(std::string_view name, std::string_view folder) override {
    moved.push_back(std::string(name) + "|" + std::string(folder));
    return true;
  }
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
  Operations ops{OperationsWiring{console, screen, runner, files, clock, keys,
                                  direct}};
  // The pending fault cell is run state: leave none behind for the next test.
  ~FakeSystem() { take_arithmetic_fault(); }

  // The history lines that the recorded echo commands append.
  std::vector<std::string> history_commands() const {
    std::vector<std::string> out;
    for (const auto& c : runner.commands) {
      if (c.find("history.txt") != std::string::npos) out.push_back(c);
    }
    return out;
  }
};

}  // namespace cuedeck::testing
