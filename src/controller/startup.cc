// Start-up and intro gate: opens the run's stretch of the history log,
// destroys the song an interrupted run was playing (it may be what stopped
// that run), returns any song that never played to the queue, plays the
// intro, and ends the run when intro.dat is missing (learnt only through
// check.txt).
#include <string>

#include "controller/code_positions.h"
#include "controller/jukebox.h"
#include "controller/screens.h"
#include "words/service_paths.h"

namespace cuedeck {

void Jukebox::start_up() {
  ops_.clear_screen(at::kStartUpClear);
  colour_counter_.reset(ops_, at::kColourCounterReset);
  ops_.change_directory(at::kStartUpToPlayFolder, paths::kPlayFolder);
  // Neither the interpreter nor the player missing is found out by a song.
  ops_.check_can_start(at::kStartUpPlayerCheck, paths::kPlayer);
  history_.append(at::kStartedLine, history::kStart);
  ops_.run_command_line(at::kStartUpDeletePlaying, "del playing.mp3>nul");
  ops_.statement_check(at::kStartUpDeletePlayingCheck);
  // Songs that never played go back to the queue; the stopped one must not
  // go with them when its delete did not happen (a read-only one: nothing
  // here makes it writable). The cycle's first pass then clears it and
  // returns them itself. This move also finishes or undoes a copy that a
  // stop cut short.
  if (!ops_.file_exists(at::kStartUpPlayingGone, paths::kPlayingSong)) {
    ops_.run_command_line(at::kStartUpReturnUnplayed, "move *.mp3 c:\\mp3serv>nul");
    ops_.statement_check(at::kStartUpReturnUnplayedCheck);
  }
  ops_.clear_screen(at::kStartUpClearAgain);
  history_.append(at::kCleanUpLine, history::kCleanUp);

  ops_.change_directory(at::kStartUpToServiceRoot, paths::kServiceRoot);
  ops_.run_command_line(at::kIntroCheckGood, "if exist intro.dat echo good>check.txt");
  ops_.statement_check(at::kIntroCheckGoodCheck);
  ops_.run_command_line(at::kIntroCheckBad, "echo bad>>check.txt");
  ops_.statement_check(at::kIntroCheckBadCheck);
  screens::intro_notice(ops_);
  // The intro plays before the gate decides, missing or not.
  ops_.run_command_line(at::kIntroPlay, "mp3 intro.dat");
  ops_.statement_check(at::kIntroPlayCheck);

  ops_.open_for_input(at::kCheckOpen, paths::kCheck, 1);
  const std::string check_result = ops_.read_field(at::kCheckRead, 1);
  // A check command that was cut short leaves "bad" with the intro in
  // place: the service must not end for good on that.
  if (check_result == "bad" && !ops_.file_exists(at::kIntroThere, paths::kIntro)) {
    missing_intro_path();
  }
  ops_.close_all_files(at::kCheckClose);
  ops_.run_command_line(at::kCheckDelete, "del check.txt>nul");
  ops_.statement_check(at::kCheckDeleteCheck);
}

// check.txt stays open and in place; the end operation closes it.
void Jukebox::missing_intro_path() {
  screens::missing_intro_screen(ops_);
  history_.append(at::kMissingIntroLine, history::kMissingIntro);
  ops_.end_operation(at::kMissingIntroEnd);
}

}  // namespace cuedeck
