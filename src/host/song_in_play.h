// The song the service is playing, as the history and its commands tell
// it: from its started-playing line until its player has returned. An
// orderly stop (a stop signal) in between cuts the song off unheard, and it goes back into the
// queue, where its recorded arrival puts it ahead of every song that came
// after it; a crash leaves it as playing.mp3 for the next start-up to
// destroy, as the design does.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "dos/drive.h"
#include "ports/command_runner.h"
#include "ports/operator_log.h"

namespace cuedeck {

// An operator log that passes everything on to `next` and keeps track of
// the song in play on the way.
class SongInPlay final : public OperatorLog {
 public:
  SongInPlay(const dos::Drive& drive, OperatorLog& next) : drive_(drive), next_(next) {}
  void write_line(std::string_view line) override { next_.write_line(line); }
  void history_event(HistoryEvent event, std::string_view song, std::string_view dos_path) override;

  // After the run was stopped, with the player gone: the song cut off goes
  // back to the queue under its own host name. Returns the journal line
  // that says what became of it, or none when no song was in play.
  std::optional<std::string> put_back();
  // The player's command came back: the song has been heard, whatever
  // stops the run before its stopped-playing line.
  void player_returned() { host_name_.clear(); }

 private:
  const dos::Drive& drive_;
  OperatorLog& next_;
  std::string host_name_;  // empty while no song is in play
  std::string dos_name_;
};

// The service's command runner, telling `song` when the player's command
// has returned.
class PlayerReturns final : public CommandRunner {
 public:
  PlayerReturns(CommandRunner& next, SongInPlay& song) : next_(next), song_(song) {}
  void run_command_line(std::string_view command_text) override;
  void check_can_start(std::string_view program) override { next_.check_can_start(program); }

 private:
  CommandRunner& next_;
  SongInPlay& song_;
};

}  // namespace cuedeck
