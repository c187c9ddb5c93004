// The service cycle: each pass draws the title frame, takes in the
// uploads, lists the queue and plays and deletes the first listed song, or
// hands over to the idle wait when the queue is empty.
#include <string>

#include "controller/history_log.h"
#include "controller/jukebox.h"
#include "controller/screens.h"
#include "controller/service_paths.h"
#include "dos/command_quoting.h"
#include "host/interpreter_command.h"

namespace cuedeck {

bool Jukebox::service_pass() {
  screens::title_frame(ops_, colour_counter_);
  take_in_uploads();
  build_playlist();
  screens::preparing_notice(ops_);

  song_name_ = select_song();
  if (song_name_ == "EMPTY") return false;
  last_selected_ = song_name_;

  move_into_play_folder();
  play_song();
  purge_song();
  return true;
}

void Jukebox::take_in_uploads() {
  ops_.change_directory(paths::kUploadFolder);
  ops_.run_command_line("move *.mp3 c:\\mp3serv>nul");
  ops_.statement_check();
  append_history_line(ops_, history::kIntake);
}

void Jukebox::build_playlist() {
  ops_.change_directory(paths::kServiceRoot);
  ops_.run_command_line("dir *.mp3 /b>playlist.txt");
  ops_.statement_check();
  ops_.run_command_line("echo EMPTY>>c:\\mp3serv\\playlist.txt");
  ops_.statement_check();
}

std::string Jukebox::select_song() {
  ops_.open_for_input(paths::kPlaylist, 1);
  std::string name = ops_.read_field(1);
  while (name != "EMPTY") {
    if (name == last_selected_) stuck_songs_.insert(name);
    if (!stuck_songs_.contains(name)) break;
    name = ops_.read_field(1);
  }
  ops_.close_all_files();
  return name;
}

void Jukebox::move_into_play_folder() {
  const std::string command = "move " + dos::quote_argument(song_name_) +
                              " c:\\mp3serv\\playing>nul";
  // A cut command would lose its destination: move such a name directly.
  if (command.size() <= kCommandTextLimit) {
    ops_.run_command_line(command);
  } else {
    ops_.move_file_directly(song_name_, paths::kPlayFolder);
  }
  ops_.statement_check();
  append_history_line(ops_, history::kQueueToPlay);
  ops_.change_directory(paths::kPlayFolder);
  ops_.run_command_line("rename *.mp3 playing.mp3>nul");
  ops_.statement_check();
  ops_.change_directory(paths::kServiceRoot);
}

void Jukebox::play_song() {
  screens::now_playing_block(ops_, song_name_);
  append_history_line(ops_, history::kStartedPlaying, song_name_,
                      paths::kHistoryRelative);
  ops_.run_command_line("mp3 c:\\mp3serv\\playing\\playing.mp3");
  ops_.statement_check();
  append_history_line(ops_, history::kStoppedPlaying, song_name_);
}

void Jukebox::purge_song() {
  ops_.change_directory(paths::kPlayFolder);
  screens::purging_notice(ops_);
  ops_.run_command_line("attrib *.mp3 -r");
  ops_.statement_check();
  ops_.run_command_line("del playing.mp3>nul");
  ops_.statement_check();
  append_history_line(ops_, history::kDestroyed, song_name_);
}

}  // namespace cuedeck
