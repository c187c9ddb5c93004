// The crash harness's stand-in `mp3`: reads the whole song it is handed,
// logs that start (with the song the history announced), takes a short
// while as a song would, and logs that it got to the end.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "support/crash/crash_events.h"
#include "support/crash/crash_song.h"

namespace {

using namespace cuedeck::testing;

constexpr int kShortestSongMs = 20;
constexpr int kLongestSongMs = 150;

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// "c:\mp3serv\playing\playing.mp3" on the host; a relative name as it is.
std::string host_path(std::string argument) {
  if (argument.size() >= 3 && (argument[0] == 'c' || argument[0] == 'C') && argument[1] == ':') {
    argument = environment("CUEDECK_DRIVE_C") + "/" + argument.substr(3);
  }
  for (char& c : argument) {
    if (c == '\\') c = '/';
  }
  return argument;
}

std::optional<std::string> read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string last_history_line() {
  const auto text = read_whole(environment("CUEDECK_DRIVE_C") + "/mp3serv/history.txt");
  if (!text) return "";
  std::string_view lines = *text;
  while (lines.ends_with('\n') || lines.ends_with('\r')) lines.remove_suffix(1);
  const std::size_t start = lines.find_last_of("\r\n");
  return std::string(start == std::string_view::npos ? lines : lines.substr(start + 1));
}

int song_milliseconds() {
  std::mt19937 random(static_cast<unsigned>(::getpid()) ^
                      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  return std::uniform_int_distribution<int>(kShortestSongMs, kLongestSongMs)(random);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string log = environment("CRASH_EVENTS_LOG");
  if (log.empty() || argc < 2) return 2;
  const std::string argument = argv[1];
  const auto content = read_whole(host_path(argument));
  const SongCheck song = content ? check_song(*content) : SongCheck{SongState::missing, std::nullopt};
  if (!append_events(log, {PlayerStart{::getpid(), argument, song, last_history_line()}})) return 3;
  std::this_thread::sleep_for(std::chrono::milliseconds(song_milliseconds()));
  return append_events(log, {PlayerEnd{::getpid(), song}}) ? 0 : 3;
}
