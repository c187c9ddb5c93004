// One upload request's songs, from the first byte to the rename.
#include "web/uploads/song_desk.h"

#include <set>

#include <ctime>

#include "base/ascii.h"
#include "dos/directory_stream.h"
#include "web/convert/upload_conversion.h"
#include "web/uploads/audio_digest.h"
#include "web/uploads/mpeg_check.h"
#include "web/uploads/song_facts.h"
#include "web/uploads/song_name.h"
#include "web/views/queue_view.h"

namespace cuedeck::web {
namespace {

// Host names in a folder without regard to ASCII case, as the drive
// matches them: a song must not take the name of one already waiting in
// the upload folder or the queue.
void add_names_in(const std::filesystem::path& folder, std::set<std::string>& names) {
  dos::DirectoryStream dir(folder);
  // A folder that cannot be opened adds no names; a clash there is then left for the rename to
  // find.
  if (!dir.is_open()) return;
  while (const dirent* item = dir.next()) names.insert(ascii_lower(item->d_name));
}

// Whole units of 1048576 bytes, rounded down: 12000000 bytes read as "11 MB".
std::string megabytes(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

}  // namespace

std::shared_ptr<const QueueSnapshot> SongDesk::queue() const {
  return queue_source_ ? queue_source_() : std::make_shared<const QueueSnapshot>(listing());
}

UploadBatch::UploadBatch(SongDesk& desk, GuestId guest, std::optional<std::uint64_t> expected_bytes)
    : desk_(desk), guest_(std::move(guest)), expected_bytes_(expected_bytes) {}

UploadBatch::~UploadBatch() {
  // Without this a request dropped inside a song would keep the guest's place, and the address's,
  // reserved for good.
  if (in_song_) abandon_part(SongStatus::bad_request, "the upload broke off");
}

bool UploadBatch::any_accepted() const {
  for (const auto& outcome : outcomes_) {
    if (outcome.status == SongStatus::accepted) return true;
  }
  return false;
}

void UploadBatch::begin_part(std::string_view field, std::string_view file_name) {
  // A part still open is ended as a whole one before the next begins, so each song gets its own
  // outcome. From here on every refusal leaves in_song_ set and file_ empty: add() then passes the
  // part's bytes over, and end_part() closes it without a second outcome.
  if (in_song_) end_part();
  if (field != "file") return;
  in_song_ = true;
  file_name_ = std::string(file_name);
  song_file_name_ = file_name_;
  format_ = FormatWatch();
  const auto folder = upload_folder(desk_.drive());
  if (!folder) return refuse(SongStatus::unavailable, "the jukebox's upload folder is missing");
  const auto queue = desk_.queue();
  // The guest book is given the number of this guest's songs still in the queue, and reserves a
  // place for the one now arriving. holds_place_ is set only after that succeeds, so a refusal
  // here gives back no place that was never taken.
  if (!desk_.guests().reserve(guest_, queue->waiting_among(desk_.guests().songs_of(guest_)))) {
    return refuse(SongStatus::too_many_waiting,
                  "you have " + std::to_string(desk_.settings().per_guest) +
                      " songs waiting; add more once one has played");
  }
  holds_place_ = true;
  if (AddressQuota* quota = desk_.addresses(); quota && !address_.empty()) {
    const auto judged = quota->reserve(address_, *queue, std::chrono::steady_clock::now());
    if (judged.verdict != AddressQuota::Verdict::room) {
      // When the limit on all songs waiting is reached, the answer is 503, since this client did
      // not cause it; the other verdicts are about the address itself and answer 429.
      const bool ceiling = judged.verdict == AddressQuota::Verdict::all_waiting;
      return refuse(ceiling ? SongStatus::unavailable : SongStatus::too_many_waiting,
                    quota->reason(judged.verdict, judged.retry_after));
    }
    holds_address_ = true;
  }
  const auto& settings = desk_.settings();
  // The most this song can take: the request's length bounds each song in it, and max_song_bytes
  // bounds them all. With 3 MB announced and a limit of 20 MB, 3 MB must be free beyond the
  // reserve; with no length known, 20 MB.
  const std::uint64_t song_at_most =
      expected_bytes_ && *expected_bytes_ < settings.max_song_bytes ? *expected_bytes_ : settings.max_song_bytes;
  const auto free = free_bytes(*folder);
  if (!free || *free < settings.keep_free_bytes + song_at_most) {
    return refuse(SongStatus::no_space, "the jukebox is short of disk space");
  }
  std::string error;
  file_ = SongUploadFile::create(desk_.holding() ? desk_.holding()->folder() : *folder, &error);
  if (!file_) refuse(SongStatus::server_error, error);
}

void UploadBatch::add(std::string_view bytes) {
  if (!file_) return;
  // The format is watched before anything is written, so a file that is plainly no song is refused
  // at its first bytes, and the flag lets the caller stop reading the request.
  if (!format_.add(bytes)) {
    refused_as_no_song_ = true;
    return refuse(SongStatus::not_mpeg_audio, not_a_song_reason());
  }
  // Tested before the write, so the file never grows past the limit; a song of exactly
  // max_song_bytes passes.
  if (file_->size() + bytes.size() > desk_.settings().max_song_bytes) {
    return refuse(SongStatus::too_large, "larger than " + megabytes(desk_.settings().max_song_bytes));
  }
  std::string error;
  if (!file_->write(bytes, &error)) refuse(SongStatus::no_space, error);
}

// Keeps the part's outcome and drops the file; the rest of the part's
// bytes are passed over.
void UploadBatch::refuse(SongStatus status, std::string reason) {
  file_.reset();
  release_places();
  outcomes_.push_back(SongOutcome{file_name_, {}, status, std::move(reason)});
}

void UploadBatch::release_places() {
  if (holds_place_) desk_.guests().release(guest_);
  if (holds_address_) desk_.addresses()->release(address_);
  // Cleared so that a second call gives nothing back; a place released twice would be taken off
  // some other upload's count.
  holds_place_ = holds_address_ = false;
}

void UploadBatch::finish_song(SongOutcome outcome) {
  outcomes_.push_back(std::move(outcome));
  file_.reset();
  // Comes after take() has recorded the song, so there is no moment when it counts neither as
  // arriving nor as taken.
  release_places();
}

void UploadBatch::end_part() {
  if (!in_song_) return;
  // Cleared before any check, so that the destructor or abandon_part() cannot add another outcome
  // for a part that has ended.
  in_song_ = false;
  if (!file_) return;  // refused on the way
  std::string error;
  if (!file_->finish(&error)) return refuse(SongStatus::no_space, error);
  if (file_->size() == 0) return refuse(SongStatus::bad_request, "the file is empty");
  // The song's place counts from here, however long a conversion takes.
  auto turn = desk_.turns().take();
  const auto format = format_.format_of(file_->fd());
  if (!format) return refuse(SongStatus::not_mpeg_audio, not_a_song_reason());
  // A conversion puts its MP3 into file_, so all that follows, from the content check to the tags,
  // reads the file that will be played. When it returns false, the refusal is already among the
  // outcomes.
  if (*format != AudioFormat::mp3 && !convert(*format)) return;
  SongNote note;
  switch (check_mpeg_audio(file_->fd(), &note.seconds)) {
    case AudioCheck::empty:
      return refuse(SongStatus::bad_request, "the file is empty");
    case AudioCheck::not_mpeg_audio:
      return refuse(SongStatus::not_mpeg_audio, "not an MP3 song");
    case AudioCheck::mpeg_audio:
      break;
  }
  const auto folder = upload_folder(desk_.drive());
  const auto free = folder ? free_bytes(*folder) : std::nullopt;
  // Measured anew, since other uploads and a conversion may have filled the drive in the meantime.
  // This song's bytes are on it already, so only the reserve is asked for.
  if (!free || *free < desk_.settings().keep_free_bytes) {
    return refuse(SongStatus::no_space, "the jukebox is short of disk space");
  }
  // A song whose digest cannot be made gets an empty one, which duplicate_of() matches with
  // nothing: it is taken rather than refused.
  note.audio = audio_digest(file_->fd()).value_or(std::string());
  if (const auto stands = desk_.duplicate_of(note.audio)) return refuse(SongStatus::duplicate, *stands);
  // What the page shows of the song comes from here: the guest's own name
  // for it, which the DOS-side name may hold only in part, and its tags.
  note.given_name = shown_song_name(song_file_name_);
  note.names = read_tag_names(file_->fd());
  // The turn was drawn when the upload was complete, but is waited for only now, so songs are
  // converted and checked side by side and still named in the order they arrived. The limit is the
  // longest a conversion may run and ten seconds more, so one slow song cannot hold up those
  // behind it without end.
  turn.wait(ConvertLimits{}.wall + std::chrono::seconds(10));
  const auto name = take(std::move(note), &error);
  if (!name) return refuse(SongStatus::server_error, error);
  // Told only once the song is in place, so that the next listing, perhaps for the next part of
  // this same request, counts it.
  desk_.song_taken();
  finish_song(SongOutcome{file_name_, *name, SongStatus::accepted, {}});
}

std::optional<std::string> UploadBatch::take(SongNote note, std::string* error) {
  if (Holding* holding = desk_.holding()) {
    std::string name = clean_song_name(song_file_name_);
    const auto key = holding->hold(*file_, guest_, name, error);
    if (!key) return std::nullopt;
    record(*key, std::move(note));
    return name;
  }
  const auto name = commit_song(desk_, *file_, song_file_name_, error);
  const auto folder = upload_folder(desk_.drive());
  if (name && folder) {
    if (const auto key = key_of(*folder / *name)) record(*key, std::move(note));
  }
  return name;
}

void UploadBatch::record(SongKey key, SongNote note) {
  desk_.guests().record(guest_, key, std::move(note));
  // Relies on holds_address_, so it must run before release_places() clears it.
  if (holds_address_) desk_.addresses()->record(address_, key, std::chrono::steady_clock::now());
}

void UploadBatch::abandon_part(SongStatus status, std::string reason) {
  if (!in_song_) return;
  in_song_ = false;
  // A part refused earlier has neither a file nor a place left and keeps the one outcome it has.
  if (file_ || holds_place_) refuse(status, std::move(reason));
}

bool UploadBatch::convert(AudioFormat format) {
  const auto folder = upload_folder(desk_.drive());
  if (!folder) {
    refuse(SongStatus::unavailable, "the jukebox's upload folder is missing");
    return false;
  }
  Conversion conversion = convert_upload(*file_, format, *folder, desk_.settings().max_song_bytes);
  std::string error;
  if (conversion.mp3 && !conversion.mp3->finish(&error)) {
    refuse(SongStatus::no_space, error);
    return false;
  }
  if (!conversion.mp3) {
    // Only a converter that could not start is the server's fault (500). A result that is too long
    // answers 413, and whatever else went wrong is put down to the file (415).
    const bool ours = conversion.result == ConvertResult::cannot_start;
    refuse(ours ? SongStatus::server_error
                : conversion.result == ConvertResult::too_long ? SongStatus::too_large : SongStatus::not_mpeg_audio,
           std::move(conversion.reason));
    return false;
  }
  file_ = std::move(conversion.mp3);
  // Made from the guest's name with the new format's ending; file_name_ stays as sent, since the
  // outcome reports it.
  song_file_name_ = mp3_file_name(file_name_);
  return true;
}

std::optional<std::string> SongDesk::duplicate_of(const std::string& audio) {
  if (audio.empty()) return std::nullopt;
  const auto listed = queue();
  // A song with no note in the guest book, such as one put into the folder by hand, never counts
  // as the same.
  auto same = [&](SongKey key) {
    const auto note = guests_.note_of(key);
    return note && note->audio == audio;
  };
  const auto& queue = listed->queue;
  const auto& later = listed->later;
  for (std::size_t i = 0; i < queue.size(); ++i) {
    if (same(queue[i].key)) return "already No. " + std::to_string(i + 1);
  }
  for (std::size_t i = 0; i < later.size(); ++i) {
    // Numbers run on from the queue: with three songs there, the second of `later` is No. 5.
    if (same(later[i].key)) return "already No. " + std::to_string(queue.size() + i + 1);
  }
  if (listed->playing_key && same(*listed->playing_key)) return std::string("already playing");
  // Asked last, so a song that waits or plays now is told so, even if it also played within the
  // last two hours.
  if (auto at = recent_plays_.played_at(audio, std::time(nullptr))) return "played at " + *at;
  return std::nullopt;
}

QueueSnapshot SongDesk::listing() const {
  QueueSnapshot listing = read_queue(drive_);
  if (!holding_) return listing;
  for (auto& song : holding_->in_order()) listing.add_held(std::move(song.name), song.key, std::move(song.path));
  return listing;
}

std::optional<std::string> commit_song(SongDesk& desk, SongUploadFile& file, const std::string& file_name,
                                       std::string* error) {
  // Held from reading the names until the rename is done; otherwise two uploads could both find
  // the same name free.
  std::lock_guard lock(desk.naming());
  std::set<std::string> taken;
  if (const auto folder = upload_folder(desk.drive())) add_names_in(*folder, taken);
  if (const auto root = service_root(desk.drive())) add_names_in(*root, taken);
  const std::string clean = clean_song_name(file_name);
  int number = 1;
  // Each call gives the next name not taken; the rename still refuses a
  // name that appeared since, and then the next one is tried.
  auto next_free = [&](int) -> std::string {
    // `number` lives outside the lambda, so a name the rename refused is not offered again. With
    // "hit.mp3" and "hit-2.mp3" taken, the first call gives "hit-3.mp3" and the next one starts at
    // 4. Past 1000 the name is empty.
    for (; number <= 1000; ++number) {
      std::string name = number == 1 ? clean : numbered_song_name(clean, number);
      if (!taken.contains(ascii_lower(name))) {
        ++number;
        return name;
      }
    }
    return {};
  };
  return file.commit(next_free, error);
}

}  // namespace cuedeck::web
