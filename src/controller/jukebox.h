// The jukebox controller: the start-up with its intro gate, the service
// cycle that plays one song per pass, and the idle wait that polls for new
// songs and for Q. It runs until the end operation or a run-time error
// unwinds it.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>

#include "controller/colour_counter.h"
#include "controller/history_log.h"
#include "controller/operations.h"

namespace cuedeck {

class Jukebox {
 public:
  explicit Jukebox(Operations& ops) : ops_(ops), history_(ops) {}

  // How long a song whose move failed is passed over before it is tried
  // again, so that a fault that clears lets it play.
  static constexpr std::chrono::seconds kRetryAfter{60};

  [[noreturn]] void run();

 private:
  // Start-up and intro gate.
  void start_up();
  [[noreturn]] void missing_intro_path();

  // Service cycle: false when the queue was found empty.
  bool service_pass();
  void take_in_uploads();
  void build_playlist();
  // Each false when the song did not get where it should: it is then back
  // in the queue, or was never taken from it, and nothing is logged for it.
  bool move_into_play_folder();
  bool play_folder_is_clear();
  void return_unplayed_songs();
  bool arrived_in_play_folder();
  void return_to_queue(Positions<6> where);
  bool play_song();
  bool take_the_playing_name();
  void purge_song();
  void pass_over(const std::string& song_name);
  void run_or_do_directly(Positions<3> where, const std::string& command,
                          const std::function<void(CodePosition)>& directly);

  // Idle wait: returns when songs have arrived.
  void idle_wait();
  bool idle_pass();
  void key_poll_loop();
  [[noreturn]] void terminate();

  // The first listed song that is not passed over, or "EMPTY".
  std::string select_song(Positions<4> where);
  bool is_passed_over(const std::string& song_name);

  Operations& ops_;
  HistoryLog history_;
  screens::ColourCounter colour_counter_;
  std::string song_name_;
  // Songs whose move really failed, with the time they may be tried again.
  // They neither block the songs behind them nor keep the cycle from the
  // idle wait, where Q is read.
  std::map<std::string, std::chrono::milliseconds> passed_over_;
};

}  // namespace cuedeck
