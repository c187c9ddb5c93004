// The jukebox controller: the start-up with its intro gate, the service
// cycle that plays one song per pass, and the idle wait that polls for new
// songs and for Q. It runs until the end operation or a run-time error
// unwinds it.
#pragma once

#include <set>
#include <string>

#include "controller/colour_counter.h"
#include "controller/operations.h"

namespace cuedeck {

class Jukebox {
 public:
  explicit Jukebox(Operations& ops) : ops_(ops) {}

  [[noreturn]] void run();

 private:
  // Start-up and intro gate.
  void start_up();
  [[noreturn]] void missing_intro_path();

  // Service cycle: false when the queue was found empty.
  bool service_pass();
  void take_in_uploads();
  void build_playlist();
  void move_into_play_folder();
  void play_song();
  void purge_song();

  // Idle wait: returns when songs have arrived.
  void idle_wait();
  bool idle_pass();
  void key_poll_loop();
  [[noreturn]] void terminate();

  // The first listed song that can be played, or "EMPTY".
  std::string select_song();

  Operations& ops_;
  screens::ColourCounter colour_counter_;
  std::string song_name_;
  // A song selected again in the very next pass did not leave the queue
  // (its move failed): it is passed over for the rest of the run, so that
  // it neither blocks the songs behind it nor keeps the cycle from ever
  // reaching the idle wait.
  std::string last_selected_;
  std::set<std::string> stuck_songs_;
};

}  // namespace cuedeck
