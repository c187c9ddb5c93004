// Event lines: a tag and tab-separated fields; free text in hex, so names
// with tabs, line breaks or any byte cannot break a line.
#include "crash_events.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "base/hex.h"
#include "base/unique_fd.h"

namespace cuedeck::testing {
namespace {

std::string hex(std::string_view bytes) { return hex_of_bytes(bytes); }
std::optional<std::string> unhex(std::string_view text) { return bytes_of_hex(text); }

// Empty fields are kept: "a\t\tb" gives three fields, and an empty line gives one empty field. The
// result therefore holds at least one entry, and parse_event can read fields[0] without a check.
// The fields are views into the caller's text and hold no copy of it.
std::vector<std::string_view> split(std::string_view line, char separator) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t at = line.find(separator);
    fields.push_back(line.substr(0, at));
    if (at == std::string_view::npos) return fields;
    line.remove_prefix(at + 1);
  }
}

// The whole text has to be the number. from_chars stops at the first character it cannot use, so
// "12x" yields 12 but fails the check on the end pointer. A value too large for the type comes
// back as an error, and so do a leading space or plus sign.
template <typename Number>
std::optional<Number> number(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Writes the "-" that parse_id reads back as no id, so a file without a known song still fills its
// field.
std::string id_field(const std::optional<int>& id) { return id ? std::to_string(*id) : "-"; }

std::string song_fields(const SongCheck& song) {
  return id_field(song.id) + "\t" + std::string(state_name(song.state));
}

// "-" is no id; false when the text is neither that nor a number.
bool parse_id(std::string_view text, std::optional<int>& id) {
  // Cleared first, so that neither "-" nor a failed parse leaves an id from before.
  id.reset();
  if (text == "-") return true;
  id = number<int>(text);
  return id.has_value();
}

// Both fields must be readable, or the whole line is refused. An id of "-" passes and leaves the
// song without an id, while a state name that state_from_name does not know is an error.
std::optional<SongCheck> parse_song(std::string_view id_text, std::string_view state_text) {
  SongCheck song;
  const auto state = state_from_name(state_text);
  if (!parse_id(id_text, song.id) || !state) return std::nullopt;
  song.state = *state;
  return song;
}

// The comma goes in front of each pid but the first: 12 and 15 become "12,15". No pids give an
// empty field, which parse_pids takes as an empty list.
std::string pid_list(const std::vector<pid_t>& pids) {
  std::string out;
  for (const pid_t pid : pids) out += (out.empty() ? "" : ",") + std::to_string(pid);
  return out;
}

std::optional<Event> parse_start(const std::vector<std::string_view>& f) {
  // The count includes the tag: start, pid, argument, id, state and announced line make six.
  if (f.size() != 6) return std::nullopt;
  const auto pid = number<pid_t>(f[1]);
  const auto argument = unhex(f[2]);
  const auto song = parse_song(f[3], f[4]);
  const auto announced = unhex(f[5]);
  if (!pid || !argument || !song || !announced) return std::nullopt;
  return PlayerStart{*pid, *argument, *song, *announced};
}

std::optional<Event> parse_end(const std::vector<std::string_view>& f) {
  if (f.size() != 4) return std::nullopt;
  const auto pid = number<pid_t>(f[1]);
  const auto song = parse_song(f[2], f[3]);
  if (!pid || !song) return std::nullopt;
  return PlayerEnd{*pid, *song};
}

// Each player becomes pid:argument, joined by commas. The argument is in hex, so a colon or comma
// in a file name cannot be taken for a separator.
std::string player_list(const std::vector<RunningPlayer>& players) {
  std::string out;
  for (const auto& player : players) {
    out += (out.empty() ? "" : ",") + std::to_string(player.pid) + ":" + hex(player.argument);
  }
  return out;
}

bool parse_pids(std::string_view text, std::vector<pid_t>& pids) {
  // Needed because split turns an empty text into one empty part, which number refuses. Without
  // this line a kill with no processes would count as unreadable.
  if (text.empty()) return true;
  for (const auto part : split(text, ',')) {
    const auto pid = number<pid_t>(part);
    if (!pid) return false;
    pids.push_back(*pid);
  }
  return true;
}

bool parse_players(std::string_view text, std::vector<RunningPlayer>& players) {
  if (text.empty()) return true;
  for (const auto part : split(text, ',')) {
    const std::size_t colon = part.find(':');
    if (colon == std::string_view::npos) return false;
    const auto pid = number<pid_t>(part.substr(0, colon));
    auto argument = unhex(part.substr(colon + 1));
    if (!pid || !argument) return false;
    players.push_back({*pid, std::move(*argument)});
  }
  return true;
}

std::optional<Event> parse_kill(const std::vector<std::string_view>& f) {
  if (f.size() != 5) return std::nullopt;
  const auto kill_number = number<int>(f[1]);
  // The target is kept as free text and is not compared with the known target names; only an empty
  // one is refused.
  if (!kill_number || f[2].empty()) return std::nullopt;
  KillEvent kill{*kill_number, std::string(f[2]), {}, {}};
  if (!parse_pids(f[3], kill.pids) || !parse_players(f[4], kill.players)) return std::nullopt;
  return kill;
}

std::optional<Event> parse_seen(const std::vector<std::string_view>& f) {
  if (f.size() != 5) return std::nullopt;
  const auto kill_number = number<int>(f[1]);
  const auto name = unhex(f[3]);
  std::optional<int> id;
  if (!kill_number || !name || !parse_id(f[4], id)) return std::nullopt;
  return SeenFile{*kill_number, std::string(f[2]), *name, id};
}

}  // namespace

// The variant's type picks the overload, so an event type added without one does not compile. Tag,
// field order and field count must match the parse function for that tag, because the fields carry
// no names.
std::string format_event(const Event& event) {
  struct Formatter {
    std::string operator()(const PlayerStart& e) const {
      return "start\t" + std::to_string(e.pid) + "\t" + hex(e.argument) + "\t" + song_fields(e.song) + "\t" +
             hex(e.announced) + "\n";
    }
    std::string operator()(const PlayerEnd& e) const {
      return "end\t" + std::to_string(e.pid) + "\t" + song_fields(e.song) + "\n";
    }
    std::string operator()(const KillEvent& e) const {
      return "kill\t" + std::to_string(e.number) + "\t" + e.target + "\t" + pid_list(e.pids) + "\t" +
             player_list(e.players) + "\n";
    }
    std::string operator()(const SeenFile& e) const {
      return "seen\t" + std::to_string(e.kill) + "\t" + e.place + "\t" + hex(e.name) + "\t" + id_field(e.id) +
             "\n";
    }
  };
  return std::visit(Formatter{}, event);
}

// Expects the line without its line feed, as parse_event_log passes it. An unknown tag, a wrong
// number of fields or one bad field gives no event at all, never a partly filled one.
std::optional<Event> parse_event(std::string_view line) {
  const auto fields = split(line, '\t');
  if (fields[0] == "start") return parse_start(fields);
  if (fields[0] == "end") return parse_end(fields);
  if (fields[0] == "kill") return parse_kill(fields);
  if (fields[0] == "seen") return parse_seen(fields);
  return std::nullopt;
}

// An unreadable line is counted and skipped, and the lines after it are still read. An empty line
// between two others counts as unreadable too, but the end of the text after a last line feed does
// not.
EventLog parse_event_log(std::string_view text) {
  EventLog log;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // A line without its line feed was cut off: it counts as unreadable.
    const auto event = end == std::string_view::npos ? std::nullopt : parse_event(text.substr(0, end));
    if (event) {
      log.events.push_back(*event);
    } else {
      ++log.unreadable_lines;
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return log;
}

// The lines are joined before the file is opened, so they go out together, and O_APPEND puts them
// at the end of the log whatever other processes have added meanwhile. A write interrupted before
// it wrote anything is repeated; a short one is not continued and returns false.
bool append_events(const std::string& log_path, const std::vector<Event>& events) {
  std::string text;
  for (const auto& event : events) text += format_event(event);
  const UniqueFd fd(::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (!fd.valid()) return false;
  ssize_t written;
  do {
    written = ::write(fd.get(), text.data(), text.size());
  } while (written < 0 && errno == EINTR);
  return written == static_cast<ssize_t>(text.size());
}

}  // namespace cuedeck::testing
