// Runs the built `mp3` for the end-to-end tests: arguments, environment
// changes, working directory, standard output on a pipe or a pseudo-terminal,
// an optional signal after a delay; gives back output, status, wall time and
// the number of read calls the player made. A player that hangs is killed.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cuedeck::testing {

struct PlayerRun {
  std::vector<std::string> args;                           // after the program name
  // Run before the player, which it then execs (e.g. setpriv and its options).
  std::vector<std::string> wrapper;
  std::map<std::string, std::optional<std::string>> env;  // nullopt unsets
  std::string cwd;                                         // empty: the test's own
  bool terminal = false;                                   // stdout and stderr on a pty
  int signal = 0;                                          // sent after signal_after
  std::chrono::milliseconds signal_after{0};
  // RLIMIT_AS of the player in bytes, set before its exec; 0: none.
  unsigned long long address_space_limit = 0;
  // Far beyond any song of the tests: only a player that hangs meets it.
  std::chrono::milliseconds give_up_after{60000};
};

struct Outcome {
  int wait_status = 0;
  std::string out;  // with a terminal: everything the pty showed
  std::string err;
  double seconds = 0;
  bool hung = false;     // still running at give_up_after, so killed
  long read_calls = -1;  // read system calls of the whole run; -1 unknown

  bool exited() const;
  int exit_code() const;   // -1 unless exited
  int term_signal() const; // 0 unless killed by a signal
};

// The player built beside the tests: $CUEDECK_BIN/mp3.
std::string player_path();

Outcome run_player(const PlayerRun& run);

}  // namespace cuedeck::testing
