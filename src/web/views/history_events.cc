// Reading the history log's lines with the service's own message texts.
#include "web/views/history_events.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "base/cp437.h"
#include "base/read_at.h"
#include "base/unique_fd.h"
#include "words/history_texts.h"

namespace cuedeck::web {
namespace {

// "MM-DD-YYYY HH:MM:SS", then the message, which starts with a blank.
constexpr std::size_t kStampLength = 19;

// Checks the shape only, so "99-99-2024 00:00:00" passes; stamp_seconds judges the date. The line
// may be longer than the stamp, and a true result guarantees the 19 characters that callers cut
// off.
bool is_stamp(std::string_view line) {
  if (line.size() < kStampLength) return false;
  for (std::size_t i = 0; i < kStampLength; ++i) {
    const char c = line[i];
    const bool digit = c >= '0' && c <= '9';
    const bool wanted = (i == 2 || i == 5) ? c == '-' : i == 10 ? c == ' ' : (i == 13 || i == 16) ? c == ':' : digit;
    if (!wanted) return false;
  }
  return true;
}

// The views point into `text` and are valid only as long as it is. "a\r\nb\n" gives "a" and "b": a
// final line end adds no empty line, and a last line without one is kept.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The line must already be known to start with a stamp and `message`, whose length alone is used
// here. Everything after them is the name.
HistorySong song_of(std::string_view line, std::string_view message) {
  return HistorySong{utf8_from_cp437(line.substr(kStampLength + message.size())),
                     std::string(line.substr(0, kStampLength))};
}

}  // namespace

// One pass from oldest to newest, each line overriding what earlier ones said, so the events left
// at the end describe the latest state.
HistoryEvents read_history_events(std::string_view cp437_log, std::size_t played_count) {
  HistoryEvents events;
  for (const std::string_view line : split_lines(cp437_log)) {
    if (!is_stamp(line)) continue;
    const std::string_view message = line.substr(kStampLength);
    events.any_line = true;
    // Messages that match neither branch leave `ended` as it was.
    if (message == history_text::kTerminate || message == history_text::kMissingIntro) {
      events.ended = true;
    } else if (message.starts_with(history_text::kStartedPlaying) || message == history_text::kStart) {
      events.ended = false;
    }
    if (message.starts_with(history_text::kStartedPlaying)) {
      events.playing = song_of(line, history_text::kStartedPlaying);
    } else if (message.starts_with(history_text::kStoppedPlaying)) {
      // The name comes from the stop line itself, so a song counts as played even if its start
      // line fell outside the tail. Its stamp is therefore when it stopped, while the stamp of
      // `playing` is when it started.
      events.playing.reset();
      events.played.push_back(song_of(line, history_text::kStoppedPlaying));
    } else if (message == history_text::kStart || message == history_text::kTerminate || message == history_text::kMissingIntro) {
      // The song left playing is dropped without being added to `played`, as no stop line was
      // written for it.
      events.playing.reset();
    }
  }
  // Reversing before the cut makes resize drop the oldest: of five songs with a count of 3, the
  // last three in the log remain.
  std::reverse(events.played.begin(), events.played.end());
  if (events.played.size() > played_count) events.played.resize(played_count);
  return events;
}

// Unlike is_stamp, takes nothing after the 19 characters.
std::optional<std::int64_t> stamp_seconds(std::string_view stamp) {
  if (!is_stamp(stamp) || stamp.size() != kStampLength) return std::nullopt;
  auto number = [&](std::size_t at, std::size_t digits) {
    int value = 0;
    for (std::size_t i = at; i < at + digits; ++i) value = value * 10 + (stamp[i] - '0');
    return value;
  };
  std::tm fields{};
  // tm counts months from 0 and years from 1900: "06-12-2024" gives 5 and 124.
  fields.tm_mon = number(0, 2) - 1;
  fields.tm_mday = number(3, 2);
  fields.tm_year = number(6, 4) - 1900;
  fields.tm_hour = number(11, 2);
  fields.tm_min = number(14, 2);
  fields.tm_sec = number(17, 2);
  fields.tm_isdst = -1;  // as the clock stood then
  // mktime rolls impossible dates over instead of refusing them: 02-30-2024 becomes March 1.
  // Comparing month and day afterwards catches that.
  const int month = fields.tm_mon, day = fields.tm_mday;
  const std::time_t seconds = std::mktime(&fields);
  if (seconds == static_cast<std::time_t>(-1) || fields.tm_mon != month || fields.tm_mday != day) return std::nullopt;
  return static_cast<std::int64_t>(seconds);
}

std::string read_history_tail(const std::filesystem::path& log, std::size_t max_bytes) {
  const UniqueFd fd(::open(log.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info;
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0) return {};
  const auto size = static_cast<std::size_t>(info.st_size);
  // A log of 1000 bytes with a limit of 300 is read from byte 700; a shorter one from its
  // beginning.
  const std::size_t start = size > max_bytes ? size - max_bytes : 0;
  std::string text = read_at(fd.get(), start, size - start).value_or(std::string());
  if (start > 0) {
    // The window began inside a line.
    const auto first_end = text.find('\n');
    // The first line goes even if the window happened to begin exactly at its start. A window
    // without any line end holds no whole line, so the result is empty.
    text.erase(0, first_end == std::string::npos ? text.size() : first_end + 1);
  }
  return text;
}

}  // namespace cuedeck::web
