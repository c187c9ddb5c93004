// The history log: one dated line per event, appended to
// c:\mp3serv\history.txt, whole or not at all. The operator is told when
// the log first cannot be written and when it can be again; the service
// plays on either way.
#pragma once

#include <string_view>

#include "controller/operations.h"
#include "words/history_texts.h"
#include "words/service_paths.h"

namespace cuedeck {

// A history line's event, its text after the time (words/history_texts.h),
// and the DOS path it concerns, for the journal.
struct HistoryLine {
  HistoryEvent event;
  std::string_view text;
  std::string_view concerns = {};
};

namespace history {
inline constexpr HistoryLine kStart{HistoryEvent::start, history_text::kStart};
inline constexpr HistoryLine kCleanUp{HistoryEvent::clean_up, history_text::kCleanUp, paths::kPlayFolder};
inline constexpr HistoryLine kMissingIntro{HistoryEvent::missing_intro, history_text::kMissingIntro,
                                           paths::kIntro};
inline constexpr HistoryLine kIntake{HistoryEvent::intake, history_text::kIntake, paths::kUploadFolder};
inline constexpr HistoryLine kQueueToPlay{HistoryEvent::queue_to_play, history_text::kQueueToPlay,
                                          paths::kPlayFolder};
inline constexpr HistoryLine kStartedPlaying{HistoryEvent::started_playing, history_text::kStartedPlaying,
                                             paths::kPlayFolder};
inline constexpr HistoryLine kStoppedPlaying{HistoryEvent::stopped_playing, history_text::kStoppedPlaying,
                                             paths::kPlayingSong};
inline constexpr HistoryLine kDestroyed{HistoryEvent::destroyed, history_text::kDestroyed, paths::kPlayingSong};
inline constexpr HistoryLine kRanOut{HistoryEvent::ran_out, history_text::kRanOut, paths::kUploadFolder};
inline constexpr HistoryLine kTerminate{HistoryEvent::terminate, history_text::kTerminate};
}  // namespace history

class HistoryLog {
 public:
  explicit HistoryLog(Operations& ops) : ops_(ops) {}

  // Appends "date time message[song]". target is the absolute history
  // path, or the relative one for the started-playing line. The calls:
  // the date, the time, the append, the check.
  // Every line is told to the journal as well, in its own form.
  void append(Positions<4> where, const HistoryLine& message, std::string_view song_name = {},
              std::string_view target = paths::kHistory);

 private:
  Operations& ops_;
  bool failing_ = false;
};

}  // namespace cuedeck
