// The history log: one dated line per event, appended to
// c:\mp3serv\history.txt, whole or not at all. The operator is told when
// the log first cannot be written and when it can be again; the service
// plays on either way.
#pragma once

#include <string_view>

#include "controller/operations.h"
#include "controller/service_paths.h"

namespace cuedeck {

// A history line's event, its text after the time, and the DOS path it
// concerns, for the journal.
struct HistoryLine {
  HistoryEvent event;
  std::string_view text;
  std::string_view concerns = {};
};

namespace history {
inline constexpr HistoryLine kStart{HistoryEvent::start,
                                    " ------------Started Cuedeck 1.2------------"};
inline constexpr HistoryLine kCleanUp{HistoryEvent::clean_up,
                                      " Destroyed any Mp3's in the playing dir", paths::kPlayFolder};
inline constexpr HistoryLine kMissingIntro{
    HistoryEvent::missing_intro, " ------------Terminated Cuedeck 1.2 (missing intro)--------",
    paths::kIntro};
inline constexpr HistoryLine kIntake{HistoryEvent::intake, " Moved all new Mp3's to queue dir",
                                     paths::kUploadFolder};
inline constexpr HistoryLine kQueueToPlay{HistoryEvent::queue_to_play,
                                          " Moved next song into Play dir", paths::kPlayFolder};
inline constexpr HistoryLine kStartedPlaying{HistoryEvent::started_playing, " Started Playing: ",
                                             paths::kPlayFolder};
inline constexpr HistoryLine kStoppedPlaying{HistoryEvent::stopped_playing, " Stopped Playing: ",
                                             paths::kPlayingSong};
inline constexpr HistoryLine kDestroyed{HistoryEvent::destroyed, " Destroyed ", paths::kPlayingSong};
inline constexpr HistoryLine kRanOut{HistoryEvent::ran_out, " Ran out of Mp3's. Waiting for more...",
                                     paths::kUploadFolder};
inline constexpr HistoryLine kTerminate{HistoryEvent::terminate,
                                        " ------------Terminated Cuedeck 1.2------------"};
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
