// The `mp3` command: plays one MPEG audio file to its end. A thin entry over
// run_player(): arguments, help, environment, signals.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

#include "base/journal.h"
#include "base/settings.h"
#include "base/stop_signals.h"
#include "base/version.h"
#include "base/write_all.h"
#include "player/output/opener.h"
#include "player/output/out123_sink.h"
#include "player/output/stderr_silencer.h"
#include "player/player.h"
#include "player/relay/client.h"
#include "player/relay/folder.h"
#include "player/relay/process.h"
#include "player/terminal/descriptor_stream.h"
#include "player/terminal/terminal_facts.h"

extern char** environ;

namespace {

constexpr int kUsageError = 2;
constexpr int kOutOfMemory = 3;
constexpr int kInternalError = 4;

// Where the operator's notes go: standard error until the service's journal
// is known. Kept as a plain number so that the last words after a failed
// allocation need no memory.
int operator_fd = STDERR_FILENO;

constexpr const char* kHelp =
    "Usage: mp3 FILE\n"
    "       mp3 --help | --version\n"
    "Plays the MPEG audio file FILE (MP3, MP2, MP1) once to its end.\n"
    "FILE is a DOS path on drive C: (c:\\dir\\song.mp3, dir\\song.mp3, song.mp3),\n"
    "where drive C: is the directory named by CUEDECK_DRIVE_C. It is a path of\n"
    "this system only when it cannot be a DOS path: when it starts with /, ./ or\n"
    "../, or when it is relative and the working directory lies outside drive C:.\n"
    "The file's content counts, not its name. A file changed within the settle\n"
    "time may still be being written: at the end of its data the player waits\n"
    "until it has not changed for that long.\n"
    "SIGINT (Ctrl+C) or SIGTERM stops at once.\n"
    "\n"
    "Environment:\n"
    "  CUEDECK_DRIVE_C         the host directory that is drive C: (default:\n"
    "                          $XDG_DATA_HOME/cuedeck/drive_c, where\n"
    "                          XDG_DATA_HOME defaults to ~/.local/share)\n"
    "  CUEDECK_SETTLE_SECONDS  the settle time in seconds (default 2)\n"
    "  CUEDECK_LOUDNESS        the loudness every song is played at, in LUFS\n"
    "                          (EBU R128): -30 to -8, default -16; off plays\n"
    "                          each song exactly as decoded\n"
    "  CUEDECK_AUDIO           where the sound goes:\n"
    "    (unset)         the default device: PulseAudio/PipeWire, ALSA, JACK, OSS,\n"
    "                    the first that opens; silence in real time if none does\n"
    "    MODULE          a libout123 output module, its default device (pulse, alsa)\n"
    "    MODULE:DEVICE   a module on a device (alsa:hw:0, alsa:plughw:1,0)\n"
    "    wav:FILE        a WAV file instead of sound (au:FILE, raw:FILE too)\n"
    "    silent          no sound, but in real time: a song lasts its length\n"
    "    null            no sound, as fast as it decodes\n"
    "\n"
    "Exit status: 0 when the file was played, 1 when it could not be played,\n"
    "2 on a usage error, 3 when it ran out of memory, 4 on an internal error.\n";

// The environment that decides where a libout123 module's sound goes: a
// relay started under one of these never serves a player under another.
bool names_sound_setting(std::string_view entry) {
  for (std::string_view prefix : {"PULSE_", "PIPEWIRE_", "ALSA_", "JACK_", "AUDIODEV=", "XDG_RUNTIME_DIR="}) {
    if (entry.starts_with(prefix)) return true;
  }
  return false;
}

// A note for whoever runs the player, not for the listener: in the journal
// under the service, whose screen the player's standard error is; on
// standard error when the player runs on its own.
void tell_operator(const cuedeck::Settings& settings, const std::string& line) {
  std::cerr << std::flush;
  cuedeck::write_journal_line(settings.journal_fd.value_or(STDERR_FILENO), cuedeck::JournalPriority::warning,
                              "mp3: " + line);
}

// The chosen output through libout123, by the player's device rules: what
// the relay opens, and what a player opens itself without one.
cuedeck::player::relay::DeviceOpener device_opener(const cuedeck::player::OutputChoice& choice) {
  return [choice](const cuedeck::player::PcmFormat& format, std::string* error) {
    return cuedeck::player::open_device(choice, format, cuedeck::player::open_out123_sink, error);
  };
}

// The relay for the chosen output, started on demand with the same device
// rules as the player's own: the player uses it for device outputs only.
// A refused relay folder is told once, with the fallback used instead;
// without any folder of the user's own, no relay: the device is opened
// directly, at once.
cuedeck::player::relay::ClientRequest relay_request(const cuedeck::Settings& settings, const char* runtime_dir,
                                                    const char* home, std::function<bool()> stop_requested) {
  using namespace cuedeck::player;
  relay::ClientRequest request;
  const OutputChoice choice = parse_output_choice(settings.audio);
  if (choice.kind != OutputChoice::Kind::automatic && choice.kind != OutputChoice::Kind::module) return request;
  std::string refusal;
  const auto folder = relay::private_folder(runtime_dir, "/tmp", home, &refusal);
  if (!refusal.empty()) tell_operator(settings, refusal);
  if (!folder) return request;
  std::vector<std::string> parts = {settings.audio.value_or(""), settings.drive_root.string()};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (names_sound_setting(*entry)) parts.emplace_back(*entry);
  }
  request.place = {*folder, relay::relay_name(parts)};
  request.open_direct = device_opener(choice);
  request.stop_requested = std::move(stop_requested);
  return request;
}

int usage_error() {
  std::cerr << "Usage: mp3 FILE (mp3 --help for more)\n";
  return kUsageError;
}

// The last words of a run that failed outside run_player's own reports:
// one journal line, or, when even that cannot be allocated, written piece
// by piece (the fixed texts only need no escaping).
int end_with(int status, std::string_view what, std::string_view detail = {}) {
  try {
    std::string line = "mp3: " + std::string(what);
    if (!detail.empty()) line += ": " + std::string(detail);
    cuedeck::write_journal_line(operator_fd, cuedeck::JournalPriority::error, line);
    return status;
  } catch (const std::bad_alloc&) {
  }
  cuedeck::write_all(operator_fd, "mp3: ");
  cuedeck::write_all(operator_fd, what);
  if (!detail.empty()) {
    cuedeck::write_all(operator_fd, ": ");
    cuedeck::write_all(operator_fd, cuedeck::journal_escaped(detail));
  }
  cuedeck::write_all(operator_fd, "\n");
  return status;
}

// `mp3 --relay`, as a player starts its relay: the output chosen by the same
// settings as the player's, through the same device rules.
int serve_relay() {
  using namespace cuedeck::player;
  std::string malformed;
  const std::optional<cuedeck::Settings> settings = cuedeck::read_settings(environ, &malformed);
  if (!settings) return end_with(kUsageError, malformed);
  const int status = relay::serve_inherited_relay(device_opener(parse_output_choice(settings->audio)),
                                                  relay::ServerTimes{});
  if (status == kUsageError) std::cerr << "mp3: --relay is started by mp3 itself, with the relay's socket\n";
  return status;
}

// The file to play, from the arguments into *file; or the status to end
// with at once (--help, --version, a usage error).
std::optional<int> read_arguments(int argc, char** argv, std::string_view* file) {
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!options_done && (arg == "--help" || arg == "-h")) {
      std::cout << kHelp;
      return 0;
    }
    if (!options_done && arg == "--version") {
      std::cout << cuedeck::kVersionText << '\n';
      return 0;
    }
    if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
      return usage_error();
    } else if (file->empty()) {
      *file = arg;
    } else {
      return usage_error();
    }
  }
  if (file->empty()) return usage_error();
  return std::nullopt;
}

int play(int argc, char** argv) {
  using namespace cuedeck::player;
  std::string_view file;
  if (argc == 2 && std::string_view(argv[1]) == "--relay") return serve_relay();
  if (const auto status = read_arguments(argc, argv, &file)) return *status;

  cuedeck::stop_signals::install_interrupting(2);  // ended for sure 2 s after a stop
  PlayerRequest request;
  request.argument = std::string(file);
  std::string malformed;
  const std::optional<cuedeck::Settings> read = cuedeck::read_settings(environ, &malformed);
  if (!read) return end_with(kUsageError, malformed);
  const cuedeck::Settings& settings = *read;
  request.audio = settings.audio;
  request.drive_root = settings.drive_root;
  request.charset = locale_charset();
  request.terminal = stdout_is_terminal();
  request.settle_time = settings.settle_time;
  request.journal_fd = settings.journal_fd;
  request.loudness_target = settings.loudness.target_lufs;
  if (settings.journal_fd) operator_fd = *settings.journal_fd;

  SteadyPacer pacer;
  const auto stop_requested = [] { return cuedeck::stop_signals::requested() != 0; };
  const relay::ClientRequest relay =
      relay_request(settings, std::getenv("XDG_RUNTIME_DIR"), std::getenv("HOME"), stop_requested);
  const auto through_relay = [&relay](const OutputChoice&, const PcmFormat& format) -> std::unique_ptr<AudioSink> {
    if (relay.place.folder.empty()) return nullptr;
    return relay::open_relay_sink(relay, format);
  };
  const PlayerServices services{pacer, {open_out123_sink, installed_out123_modules, through_relay}, stop_requested};
  // libmpg123 prints some notes on damaged frames to standard error whatever
  // its quiet flag says, one line per frame, which would scroll the screen;
  // so standard error is parked for the run and the player's own messages
  // go where it was.
  const StderrSilencer library_notes;
  DescriptorStream messages(library_notes.original_stderr());
  const int status = run_player(request, services, std::cout, messages);
  messages.flush();
  if (const int signal_number = cuedeck::stop_signals::requested()) cuedeck::stop_signals::end_by_signal(signal_number);
  return status;
}

}  // namespace

// Unwinding first puts standard error back (the silencer is play()'s), so
// the message reaches whoever runs the player; an uncaught exception would
// abort with no word at all.
int main(int argc, char** argv) {
  try {
    return play(argc, argv);
  } catch (const std::bad_alloc&) {
    return end_with(kOutOfMemory, "out of memory: the song cannot be played within this memory limit (ulimit -v)");
  } catch (const std::exception& error) {
    return end_with(kInternalError, "internal error", error.what());
  } catch (...) {
    return end_with(kInternalError, "internal error");
  }
}
