// The history log's messages, each as it stands after a line's date and
// time in c:\mp3serv\history.txt: the service writes them, and the guest
// page reads the log back by them. A song's name follows the two that end
// in a blank.
#pragma once

#include <string_view>

namespace cuedeck::history_text {

inline constexpr std::string_view kStart = " ------------Started Cuedeck 1.2------------";
inline constexpr std::string_view kCleanUp = " Destroyed any Mp3's in the playing dir";
inline constexpr std::string_view kMissingIntro = " ------------Terminated Cuedeck 1.2 (missing intro)--------";
inline constexpr std::string_view kIntake = " Moved all new Mp3's to queue dir";
inline constexpr std::string_view kQueueToPlay = " Moved next song into Play dir";
inline constexpr std::string_view kStartedPlaying = " Started Playing: ";
inline constexpr std::string_view kStoppedPlaying = " Stopped Playing: ";
inline constexpr std::string_view kDestroyed = " Destroyed ";
inline constexpr std::string_view kRanOut = " Ran out of Mp3's. Waiting for more...";
inline constexpr std::string_view kTerminate = " ------------Terminated Cuedeck 1.2------------";

}  // namespace cuedeck::history_text
