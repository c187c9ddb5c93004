// The service cycle: each pass draws the title frame, takes in the
// uploads, lists the queue and plays and deletes the first listed song, or
// hands over to the idle wait when the queue is empty. Every step that
// moves the song is checked before it is logged or played: a song whose
// move fails is passed over for a while, never logged as moved, played or
// destroyed.
#include <functional>
#include <string>

#include "base/cp437.h"
#include "controller/code_positions.h"
#include "controller/jukebox.h"
#include "controller/screens.h"
#include "dos/command_quoting.h"
#include "dos/dos_names.h"
#include "ports/command_runner.h"
#include "words/service_paths.h"

namespace cuedeck {
namespace {

std::string in_service_root(std::string_view name) {
  return std::string(paths::kServiceRoot) + "\\" + std::string(name);
}

std::string in_play_folder(std::string_view name) {
  return std::string(paths::kPlayFolder) + "\\" + std::string(name);
}

}  // namespace

bool Jukebox::service_pass() {
  screens::title_frame(ops_, colour_counter_);
  // Before the listing: a stopped song the start-up could not delete keeps
  // the songs beside it from the queue until it is cleared, and an empty
  // queue would never bring a song to the step that clears it.
  play_folder_is_clear();
  take_in_uploads();
  build_playlist();
  screens::preparing_notice(ops_);

  for (;;) {
    song_name_ = select_song(at::kNextSong);
    if (song_name_ == "EMPTY") return false;
    if (move_into_play_folder()) break;
    pass_over(song_name_);
  }
  if (!play_song()) return true;
  purge_song();
  return true;
}

void Jukebox::take_in_uploads() {
  // An upload closed a moment ago is taken by this intake, not the next.
  ops_.let_landing_uploads_settle();
  ops_.change_directory(at::kIntakeToUploads, paths::kUploadFolder);
  ops_.run_command_line(at::kIntake, "move *.mp3 c:\\mp3serv>nul");
  ops_.statement_check(at::kIntakeCheck);
  history_.append(at::kIntakeLine, history::kIntake);
}

void Jukebox::build_playlist() {
  ops_.change_directory(at::kPlaylistToServiceRoot, paths::kServiceRoot);
  ops_.run_command_line(at::kPlaylistList, "dir *.mp3 /b>playlist.txt");
  ops_.statement_check(at::kPlaylistListCheck);
  ops_.run_command_line(at::kPlaylistEnd, "echo EMPTY>>c:\\mp3serv\\playlist.txt");
  ops_.statement_check(at::kPlaylistEndCheck);
}

// Open, the first read, the reads past passed-over songs, close.
std::string Jukebox::select_song(Positions<4> where) {
  ops_.open_for_input(where, paths::kPlaylist, 1);
  std::string name = ops_.read_field(where.plus<1>(), 1);
  while (name != "EMPTY" && is_passed_over(name)) name = ops_.read_field(where.plus<2>(), 1);
  ops_.close_all_files(where.plus<3>());
  return name;
}

bool Jukebox::is_passed_over(const std::string& song_name) {
  const auto found = passed_over_.find(song_name);
  if (found == passed_over_.end()) return false;
  if (ops_.elapsed() < found->second) return true;
  passed_over_.erase(found);
  return false;
}

void Jukebox::pass_over(const std::string& song_name) {
  passed_over_[song_name] = ops_.elapsed() + kRetryAfter;
  ops_.operator_line("cuedeck: " + utf8_from_cp437(song_name) +
                     " could not be moved into the play folder; passed over, tried again in " +
                     std::to_string(kRetryAfter.count()) + " s\n");
}

// A command cut at the interpreter's limit would lose its destination or
// new name: such a one is done directly, with the same effect. The calls:
// the command, or the direct work at the next position; the check.
void Jukebox::run_or_do_directly(Positions<3> where, const std::string& command,
                                 const std::function<void(CodePosition)>& directly) {
  if (command.size() <= kCommandTextLimit) {
    ops_.run_command_line(where, command);
  } else {
    directly(where.plus<1>());
  }
  ops_.statement_check(where.plus<2>());
}

bool Jukebox::move_into_play_folder() {
  // A player that cannot be started would cost the song: the run ends
  // first, with the song still queued.
  ops_.check_can_start(at::kSongPlayerCheck, paths::kPlayer);
  if (!play_folder_is_clear()) return false;
  run_or_do_directly(at::kMoveToPlayFolder,
                     "move " + dos::quote_argument(song_name_) + " c:\\mp3serv\\playing>nul",
                     [&](CodePosition direct) {
                       ops_.move_file_directly(direct, song_name_, paths::kPlayFolder);
                     });
  if (!arrived_in_play_folder()) {
    return_to_queue(at::kReturnAfterMove);
    return false;
  }
  history_.append(at::kMovedLine, history::kQueueToPlay);
  return true;
}

// A played song the purge could not delete would be played again under the
// next song's name: it is cleared once more, else no song moves in. So is
// a stopped song the start-up could not delete (it makes nothing
// writable); the songs beside that one never played, and the start-up
// left them too, since its move would have taken the stopped one along.
bool Jukebox::play_folder_is_clear() {
  if (!ops_.file_exists(at::kPlayedSongLeft, paths::kPlayingSong)) return true;
  ops_.change_directory(at::kPlayedSongToPlayFolder, paths::kPlayFolder);
  ops_.run_command_line(at::kPlayedSongWritable, "attrib playing.mp3 -r>nul");
  ops_.statement_check(at::kPlayedSongWritableCheck);
  ops_.run_command_line(at::kPlayedSongDelete, "del playing.mp3>nul");
  ops_.statement_check(at::kPlayedSongDeleteCheck);
  ops_.change_directory(at::kPlayedSongToServiceRoot, paths::kServiceRoot);
  if (!ops_.file_exists(at::kPlayedSongStillLeft, paths::kPlayingSong)) {
    return_unplayed_songs();
    return true;
  }
  ops_.operator_line("cuedeck: the play folder still holds a played song that cannot be deleted\n");
  return false;
}

bool Jukebox::arrived_in_play_folder() {
  return !ops_.file_exists(at::kSongLeftQueue, in_service_root(song_name_)) &&
         ops_.file_exists(at::kSongInPlayFolder, in_play_folder(song_name_));
}

// A song that reached the play folder but will not be played goes back to
// the queue under its own name. The calls: the check, the folder change,
// the move (run_or_do_directly's), the folder change back.
void Jukebox::return_to_queue(Positions<6> where) {
  if (!ops_.file_exists(where, in_play_folder(song_name_))) return;
  if (dos::equal_ignoring_case(song_name_, paths::kPlayingName)) return;
  ops_.change_directory(where.plus<1>(), paths::kPlayFolder);
  run_or_do_directly(where.part<2, 3>(),
                     "move " + dos::quote_argument(song_name_) + " c:\\mp3serv>nul",
                     [&](CodePosition direct) {
                       ops_.move_file_directly(direct, song_name_, paths::kServiceRoot);
                     });
  ops_.change_directory(where.plus<5>(), paths::kServiceRoot);
}

// The song takes the player's name only now, after its started-playing
// line: a start-up destroys a playing.mp3 as the song a run was stopped in.
bool Jukebox::play_song() {
  screens::now_playing_block(ops_, song_name_);
  history_.append(at::kStartedPlayingLine, history::kStartedPlaying, song_name_,
                  paths::kHistoryRelative);
  if (!take_the_playing_name()) {
    return_to_queue(at::kReturnAfterRename);
    pass_over(song_name_);
    return false;
  }
  ops_.run_command_line(at::kPlay, "mp3 c:\\mp3serv\\playing\\playing.mp3");
  ops_.statement_check(at::kPlayCheck);
  history_.append(at::kStoppedPlayingLine, history::kStoppedPlaying, song_name_);
  return true;
}

bool Jukebox::take_the_playing_name() {
  ops_.change_directory(at::kRenameInPlayFolder, paths::kPlayFolder);
  run_or_do_directly(at::kRename,
                     "rename " + dos::quote_argument(song_name_) + " playing.mp3>nul",
                     [&](CodePosition direct) {
                       ops_.rename_file_directly(direct, song_name_, paths::kPlayingName);
                     });
  ops_.change_directory(at::kRenameToServiceRoot, paths::kServiceRoot);
  const bool renamed_itself = dos::equal_ignoring_case(song_name_, paths::kPlayingName);
  return ops_.file_exists(at::kRenamedSongPlaying, paths::kPlayingSong) &&
         (renamed_itself || !ops_.file_exists(at::kRenamedSongGone, in_play_folder(song_name_)));
}

void Jukebox::purge_song() {
  ops_.change_directory(at::kPurgeInPlayFolder, paths::kPlayFolder);
  screens::purging_notice(ops_);
  ops_.run_command_line(at::kPurgeWritable, "attrib *.mp3 -r");
  ops_.statement_check(at::kPurgeWritableCheck);
  ops_.run_command_line(at::kPurgeDelete, "del playing.mp3>nul");
  ops_.statement_check(at::kPurgeDeleteCheck);
  if (ops_.file_exists(at::kPurgedSongLeft, paths::kPlayingSong)) {
    ops_.operator_line("cuedeck: " + utf8_from_cp437(song_name_) +
                       " was played but could not be deleted\n");
    return;
  }
  history_.append(at::kDestroyedLine, history::kDestroyed, song_name_);
}

// The start-up's return of the songs that never played, once playing.mp3
// is gone and the move can no longer take it along. Last in the file, so
// that its positions come after the cycle's others.
void Jukebox::return_unplayed_songs() {
  ops_.change_directory(at::kUnplayedToPlayFolder, paths::kPlayFolder);
  ops_.run_command_line(at::kReturnUnplayed, "move *.mp3 c:\\mp3serv>nul");
  ops_.statement_check(at::kReturnUnplayedCheck);
  ops_.change_directory(at::kUnplayedToServiceRoot, paths::kServiceRoot);
}

}  // namespace cuedeck
