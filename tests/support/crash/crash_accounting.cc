// The accounting: the plays from the event log and the waiting copies in
// the final folders are checked, and each uploaded song is then classed.
#include "crash_accounting.h"

#include <algorithm>
#include <map>
#include <optional>

#include "base/ascii.h"
#include "crash_events.h"
#include "crash_song.h"
#include "history_check.h"
#include "play_timeline.h"

namespace cuedeck::testing {
namespace {

constexpr std::string_view kIntroArgument = "intro.dat";
constexpr std::string_view kStartedPlaying = " Started Playing: ";
constexpr std::string_view kWorkFiles[] = {"history.txt", "intro.dat", "playlist.txt", "check.txt", ".cuedeck-run"};
constexpr std::string_view kDriveMemories[] = {".cuedeck-listing", ".cuedeck-reported"};

// History text is code page 437: bytes outside ASCII are shown as \xNN.
std::string escaped(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      out += "\\x";
      out += kDigits[byte >> 4];
      out += kDigits[byte & 0xF];
    }
  }
  return out;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return ascii_lower(x) == ascii_lower(y);
  });
}

class Accountant {
 public:
  explicit Accountant(const RunRecord& record) : record_(record) {
    for (const auto& upload : record.uploads) uploads_[upload.id] = &upload;
  }

  Tally run() {
    const EventLog log = parse_event_log(record_.event_log);
    tally_.unreadable_event_lines = log.unreadable_lines;
    tally_.uploaded = static_cast<int>(record_.uploads.size());
    timeline_ = build_timeline(log);
    for (std::size_t i = 0; i < timeline_.plays.size(); ++i) check_play(i);
    for (const auto& file : record_.final_files) check_final_file(file);
    for (const auto& upload : record_.uploads) class_song(upload);
    for (auto& fault : check_history(record_.history)) tally_.faults.push_back(std::move(fault));
    return std::move(tally_);
  }

 private:
  struct SongFacts {
    std::vector<std::size_t> plays;
    std::vector<const FinalFile*> waiting;
    bool in_play_folder = false;
  };

  void fault(FaultKind kind, int song, std::string detail) {
    tally_.faults.push_back({kind, song, std::move(detail)});
  }

  std::string song_text(int id) const {
    const auto it = uploads_.find(id);
    return "song " + std::to_string(id) + (it == uploads_.end() ? "" : " \"" + it->second->host_name + "\"");
  }

  static std::string player_text(const Play& play) {
    return "player " + std::to_string(play.start.pid) + (play.full ? ", in full" : ", cut off") +
           (play.at_kill ? ", at kill " + std::to_string(*play.at_kill) : "");
  }

  void check_play(std::size_t index) {
    const Play& play = timeline_.plays[index];
    const SongCheck& song = play.start.song;
    if (play.start.argument == kIntroArgument) {
      if (song.state != SongState::whole || song.id != kIntroId) {
        fault(FaultKind::damaged_intro, -1,
              "the intro was played " + std::string(state_name(song.state)) + " (" + player_text(play) + ")");
      }
      return;
    }
    if (!same_ignoring_case(play.start.argument, kPlayingArgument)) {
      fault(FaultKind::strange_argument, song.id.value_or(-1),
            "the player was handed \"" + play.start.argument + "\" (" + player_text(play) + ")");
      return;
    }
    if (song.id) facts_[*song.id].plays.push_back(index);
    if (song.state != SongState::whole) {
      fault(FaultKind::truncated, song.id.value_or(-1),
            (song.id ? song_text(*song.id) : "a file with no song header") + " was played " +
                std::string(state_name(song.state)) + " (" + player_text(play) + ")");
      return;
    }
    check_announcement(play);
  }

  // The history's last line at the player's start names the song the
  // service meant to play; the file must hold that song.
  void check_announcement(const Play& play) {
    const int id = *play.start.song.id;
    const auto upload = uploads_.find(id);
    if (upload == uploads_.end()) {
      fault(FaultKind::wrong_content, id,
            "played content of song " + std::to_string(id) + ", which was never uploaded (" +
                player_text(play) + ")");
      return;
    }
    const std::string& line = play.start.announced;
    const std::size_t at = line.find(kStartedPlaying);
    if (!stamp_at(line, 0) || at != kStampLength) return;  // no announcement to hold it to
    const std::string announced = line.substr(at + kStartedPlaying.size());
    if (announced != upload->second->announced) {
      fault(FaultKind::wrong_content, id,
            "announced as \"" + escaped(announced) + "\" but played with the content of " + song_text(id) +
                " (" + player_text(play) + ")");
    }
  }

  static bool is_work_file(const FinalFile& file) {
    // The drive's own memories (of a large folder's listing, of the files a
    // move has reported) are no songs, wherever they are kept.
    if (std::find(std::begin(kDriveMemories), std::end(kDriveMemories), file.name) != std::end(kDriveMemories)) {
      return true;
    }
    return file.place == Place::queue &&
           std::find(std::begin(kWorkFiles), std::end(kWorkFiles), file.name) != std::end(kWorkFiles);
  }

  void check_final_file(const FinalFile& file) {
    if (is_work_file(file)) return;
    const SongCheck song = check_song(file.content);
    const std::string where = std::string(place_name(file.place)) + "/" + file.name;
    const std::string what = where + " (" + std::string(state_name(song.state)) + ", " +
                             std::to_string(file.content.size()) + " bytes" +
                             (song.id ? ", header of song " + std::to_string(*song.id) : "") + ")";
    const bool known = song.id && uploads_.contains(*song.id);
    if (file.place == Place::play) {
      fault(FaultKind::left_in_play_folder, song.id.value_or(-1), what + " is still in the play folder");
      if (known && song.state == SongState::whole) facts_[*song.id].in_play_folder = true;
      return;
    }
    if (song.state != SongState::whole || !known) {
      fault(FaultKind::damaged_file, song.id.value_or(-1), what + " is no whole uploaded song");
      return;
    }
    facts_[*song.id].waiting.push_back(&file);
    if (file.name != uploads_.at(*song.id)->host_name) {
      fault(FaultKind::misnamed, *song.id, song_text(*song.id) + " waits as " + where);
    }
  }

  void class_song(const Upload& upload) {
    SongFacts& facts = facts_[upload.id];
    const auto& plays = timeline_.plays;
    std::vector<std::size_t> full;
    bool at_kill = false;
    if (const auto unlogged = timeline_.unlogged_at_kill.find(upload.id); unlogged != timeline_.unlogged_at_kill.end()) {
      for (const int kill : unlogged->second) at_kill = at_kill || !stop_keeps_song(kill);
    }
    std::optional<int> cut_at_kill;
    bool put_back = false;
    for (const std::size_t i : facts.plays) {
      const bool whole = plays[i].start.song.state == SongState::whole;
      // The song playing at a kill may be what stopped the run: it must
      // never be played again, nor a song played in full.
      if (cut_at_kill) {
        fault(FaultKind::replayed, upload.id,
              song_text(upload.id) + " started again after it was cut off at kill " +
                  kill_text(*cut_at_kill) + " (" + player_text(plays[i]) + ")");
      } else if (!full.empty() && !plays[i].full) {
        fault(FaultKind::replayed, upload.id,
              song_text(upload.id) + " started again after its full play (" + player_text(plays[i]) + ")");
      }
      if (whole && plays[i].full) full.push_back(i);
      // An orderly stop puts the song it cut off back into the queue: it
      // must play again, and it is lost if it does not.
      if (!plays[i].full && plays[i].at_kill && stop_keeps_song(*plays[i].at_kill)) put_back = true;
      if (!plays[i].full && plays[i].at_kill && !stop_keeps_song(*plays[i].at_kill)) {
        at_kill = true;
        if (!cut_at_kill) cut_at_kill = plays[i].at_kill;
      }
    }
    if (full.size() >= 2) {
      std::string players;
      for (const std::size_t i : full) players += " " + std::to_string(plays[i].start.pid);
      fault(FaultKind::played_twice, upload.id,
            song_text(upload.id) + " played in full " + std::to_string(full.size()) + " times (players" +
                players + ")");
    }
    if (!full.empty() && !facts.waiting.empty()) {
      fault(FaultKind::duplicate_copy, upload.id,
            song_text(upload.id) + " played in full and still waiting as " + waiting_text(facts));
    }
    if (facts.waiting.size() >= 2) {
      fault(FaultKind::duplicate_copy, upload.id,
            song_text(upload.id) + " waits twice: " + waiting_text(facts));
    }
    if (put_back) ++tally_.put_back_at_stop;
    if (full.size() == 1) {
      ++tally_.played_once;
    } else if (!full.empty() || facts.in_play_folder) {
      // Already a fault of its own.
    } else if (!facts.waiting.empty()) {
      ++tally_.waiting;
    } else if (at_kill) {
      ++tally_.destroyed_at_kill;
    } else {
      fault(FaultKind::lost, upload.id, song_text(upload.id) + " is gone: " + history_text(upload.id, facts));
    }
  }

  // "12 (service, players: 345 on c:\...)"
  bool stop_keeps_song(int kill_number) const {
    for (const auto& facts : timeline_.kills) {
      if (facts.kill.number == kill_number) return facts.kill.target == "sigterm";
    }
    return false;
  }

  std::string kill_text(int number) const {
    std::string text = std::to_string(number);
    for (const auto& facts : timeline_.kills) {
      if (facts.kill.number != number) continue;
      text += " (" + facts.kill.target;
      for (const auto& player : facts.kill.players) {
        text += ", player " + std::to_string(player.pid) + " on " + player.argument;
      }
      text += ")";
    }
    return text;
  }

  static std::string waiting_text(const SongFacts& facts) {
    std::string text;
    for (const FinalFile* file : facts.waiting) {
      text += (text.empty() ? "" : ", ") + std::string(place_name(file->place)) + "/" + file->name;
    }
    return text;
  }

  std::string history_text(int id, const SongFacts& facts) const {
    std::string text = facts.plays.empty() ? "never started"
                                           : "started " + std::to_string(facts.plays.size()) +
                                                 " time(s), never in full and never at a kill";
    for (const std::size_t i : facts.plays) text += "; " + player_text(timeline_.plays[i]);
    if (const auto seen = timeline_.last_seen.find(id); seen != timeline_.last_seen.end()) {
      text += "; last seen at kill " + kill_text(seen->second.kill) + " in the " + seen->second.place +
              " folder as \"" + seen->second.name + "\"";
    }
    return text;
  }

  const RunRecord& record_;
  std::map<int, const Upload*> uploads_;
  Timeline timeline_;
  std::map<int, SongFacts> facts_;
  Tally tally_;
};

}  // namespace

Tally account(const RunRecord& record) { return Accountant(record).run(); }

std::string_view fault_name(FaultKind kind) {
  switch (kind) {
    case FaultKind::played_twice: return "played twice";
    case FaultKind::replayed: return "replayed";
    case FaultKind::wrong_content: return "wrong content";
    case FaultKind::truncated: return "truncated";
    case FaultKind::lost: return "lost";
    case FaultKind::damaged_file: return "damaged file";
    case FaultKind::duplicate_copy: return "duplicate copy";
    case FaultKind::misnamed: return "misnamed";
    case FaultKind::left_in_play_folder: return "left in play folder";
    case FaultKind::damaged_intro: return "damaged intro";
    case FaultKind::strange_argument: return "strange argument";
    case FaultKind::bad_history_line: return "bad history line";
    case FaultKind::bad_stop: return "bad stop";
  }
  return "fault";
}

std::string_view place_name(Place place) {
  switch (place) {
    case Place::upload: return "upload";
    case Place::queue: return "queue";
    case Place::play: return "play";
  }
  return "?";
}

}  // namespace cuedeck::testing
