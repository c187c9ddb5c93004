// The player's steps and its messages.
#include "player/player.h"

#include "base/journal.h"
#include "base/write_all.h"
#include "dos/drive.h"
#include "player/decoding/mpeg_decoder.h"
#include "player/decoding/song_file.h"
#include "player/decoding/stream_description.h"
#include "player/loudness/queue_measurer.h"
#include "player/loudness/song_level.h"
#include "player/playback.h"
#include "player/skip_watch.h"
#include "player/song_path.h"
#include "player/terminal/progress_display.h"

namespace cuedeck::player {
namespace {

constexpr int kFailed = 1;

class Messages {
 public:
  Messages(const PlayerRequest& request, std::ostream& err) : request_(request), err_(err) {}

  // "mp3: <what>" on one line of standard error, and in the journal.
  void say(const std::string& what) {
    err_ << printable_text("mp3: " + what, request_.charset, kLineColumns) << '\n' << std::flush;
    if (request_.journal_fd) write_journal_line(*request_.journal_fd, JournalPriority::warning, "mp3: " + what);
  }
  // The journal alone: a note on the service's screen would be more than
  // its design shows.
  void tell_journal(const std::string& what) {
    if (request_.journal_fd) write_journal_line(*request_.journal_fd, JournalPriority::notice, "mp3: " + what);
  }
  int fail(const std::string& why) {
    say(request_.argument + ": " + why);
    return kFailed;
  }

 private:
  const PlayerRequest& request_;
  std::ostream& err_;
};

void print_field(std::ostream& out, const char* label, const std::string& text, Charset charset) {
  if (text.empty()) return;
  const std::string prefix = label;
  out << prefix << printable_text(text, charset, kLineColumns - static_cast<int>(prefix.size())) << '\n';
}

void print_header(std::ostream& out, const PlayerRequest& request, MpegDecoder& decoder) {
  const SongTags tags = decoder.tags();
  // Only the name: under the service the first line is the one a later
  // 23-column notice overwrites, and the name alone usually fits under it.
  print_field(out, "File:   ", std::string(display_name(request.argument)), request.charset);
  print_field(out, "Title:  ", tags.title, request.charset);
  print_field(out, "Artist: ", tags.artist, request.charset);
  if (const auto info = decoder.frame_info()) print_field(out, "Format: ", describe_stream(*info), request.charset);
  out << std::flush;
}

// The service's queue, when the song is one of the service's (queued or in
// the play folder beneath it): its songs are the ones that play next.
std::optional<std::filesystem::path> queue_behind(const std::filesystem::path& song,
                                                  const std::filesystem::path& drive_root) {
  const auto queue = dos::Drive(drive_root).find("c:\\mp3serv");
  if (!queue) return std::nullopt;
  const std::filesystem::path folder = song.lexically_normal().parent_path();
  const std::filesystem::path normal = queue->lexically_normal();
  if (folder == normal || folder.parent_path() == normal) return normal;
  return std::nullopt;
}

// The service's playing song can be skipped from beside the service; any
// other song plays on whatever is asked.
std::unique_ptr<SkipWatch> watch_for_skips(const PlayerRequest& request, const std::filesystem::path& song,
                                           int song_fd, Messages& messages) {
  const auto play_folder = service_play_folder(song, request.drive_root);
  if (!play_folder) return nullptr;
  std::string why;
  auto watch = SkipWatch::start(*play_folder, song_fd, &why);
  if (!watch) messages.tell_journal("this song cannot be skipped: " + why);
  return watch;
}

}  // namespace

int run_player(const PlayerRequest& request, const PlayerServices& services, std::ostream& out, std::ostream& err) {
  Messages messages(request, err);
  const auto path = resolve_song_path(request.argument, request.drive_root);
  if (!path) return messages.fail("no such file");

  std::string error;
  const auto file = SongFile::open(*path, &error);
  if (!file) return messages.fail(error);
  if (file->size() == 0) return messages.fail("empty file, nothing to play");
  const std::unique_ptr<SkipWatch> skips = watch_for_skips(request, *path, file->fd(), messages);

  // A skip also ends a wait for more of a file still being written.
  SettleWait at_end{request.settle_time, services.stop_requested};
  if (skips) {
    at_end.stop_requested = [&services, &skips] {
      return (services.stop_requested && services.stop_requested()) || skips->skip_requested();
    };
  }
  auto decoder = MpegDecoder::open(file->fd(), at_end, &error);
  if (!decoder) return messages.fail(error);
  if (!decoder->find_first_frame(&error)) return messages.fail("not an MPEG audio file (" + error + ")");

  std::optional<QueueMeasurer> measuring_behind;
  if (request.loudness_target) {
    // A song that could not be measured plays exactly as decoded.
    const double factor =
        level_of_song(file->fd(), *path, *request.loudness_target, services.stop_requested).factor;
    if (factor != 1.0) decoder->set_gain(factor);
    if (const auto queue = queue_behind(*path, request.drive_root)) measuring_behind.emplace(*queue, *request.loudness_target);
  }

  print_header(out, request, *decoder);
  OpenedOutput output = open_output(parse_output_choice(request.audio), decoder->format(), services.modules,
                                    services.pacer);
  if (!output.sink) return messages.fail(output.error);
  if (!output.notice.empty()) messages.say(output.notice);

  ProgressDisplay progress(out, request.terminal);
  Playback playback{*decoder,   output.sink, services.pacer,           progress,
                    err,        decoder->length_seconds(), services.stop_requested};
  if (skips) playback.skip_requested = [&skips] { return skips->skip_requested(); };
  const PlaybackResult result = play_stream(playback);
  progress.finish(result.seconds, playback.total_seconds);

  if (result.end == PlaybackResult::End::skipped) {
    messages.tell_journal(request.argument + ": skipped on request after " +
                          std::to_string(static_cast<long>(result.seconds)) + " s");
  }
  if (result.end == PlaybackResult::End::decode_error) {
    if (result.seconds <= 0) return messages.fail("no playable audio (" + result.problem + ")");
    messages.say(request.argument + ": ended early at damaged data (" + result.problem + ")");
  }
  return 0;
}

}  // namespace cuedeck::player
