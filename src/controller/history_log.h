// The history log: one dated line per event, appended to
// c:\mp3serv\history.txt, whole or not at all. The operator is told when
// the log first cannot be written and when it can be again; the service
// plays on either way.
#pragma once

#include <string_view>

#include "controller/operations.h"
#include "controller/service_paths.h"

namespace cuedeck {

namespace history {
inline constexpr std::string_view kStart = " ------------Started Cuedeck 1.2------------";
inline constexpr std::string_view kCleanUp = " Destroyed any Mp3's in the playing dir";
inline constexpr std::string_view kMissingIntro =
    " ------------Terminated Cuedeck 1.2 (missing intro)--------";
inline constexpr std::string_view kIntake = " Moved all new Mp3's to queue dir";
inline constexpr std::string_view kQueueToPlay = " Moved next song into Play dir";
inline constexpr std::string_view kStartedPlaying = " Started Playing: ";
inline constexpr std::string_view kStoppedPlaying = " Stopped Playing: ";
inline constexpr std::string_view kDestroyed = " Destroyed ";
inline constexpr std::string_view kRanOut = " Ran out of Mp3's. Waiting for more...";
inline constexpr std::string_view kTerminate = " ------------Terminated Cuedeck 1.2------------";
}  // namespace history

class HistoryLog {
 public:
  explicit HistoryLog(Operations& ops) : ops_(ops) {}

  // Appends "date time message[song]". target is the absolute history
  // path, or the relative one for the started-playing line. Four calls:
  // the date, the time, the append, the check.
  void append(CodePosition where, std::string_view message, std::string_view song_name = {},
              std::string_view target = paths::kHistory);

 private:
  Operations& ops_;
  bool failing_ = false;
};

}  // namespace cuedeck
