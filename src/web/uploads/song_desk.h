// Taking guests' songs into the upload folder. A SongDesk holds what all
// uploads share (the drive, the guest book, the limits); an UploadBatch is
// one request, which may carry several songs one after another. Each song
// is checked as it arrives (size) and once complete (content, free space),
// and gets an outcome: the name it was given, or why it was refused.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/drive.h"
#include "web/convert/arrival_turns.h"
#include "web/convert/format_watch.h"
#include "web/guests/guest_book.h"
#include "web/http/address_quota.h"
#include "web/uploads/holding.h"
#include "web/uploads/recent_plays.h"
#include "web/uploads/upload_file.h"
#include "web/views/queue_view.h"
#include "web/web_settings.h"

namespace cuedeck::web {

// HTTP statuses, since the outcome goes straight into the answer.
enum class SongStatus : int {
  accepted = 201,
  bad_request = 400,        // empty file, broken form
  pin_required = 403,
  too_slow = 408,
  too_large = 413,
  not_mpeg_audio = 415,
  duplicate = 409,          // the same audio waits, plays or played lately
  too_many_waiting = 429,
  server_error = 500,
  unavailable = 503,         // the service's folders are missing
  no_space = 507,
};

struct SongOutcome {
  std::string file;  // the guest's file name, as sent
  std::string name;  // the name the song was given, when accepted
  SongStatus status = SongStatus::accepted;
  std::string reason;  // why it was refused
};

class SongDesk {
 public:
  SongDesk(const dos::Drive& drive, GuestBook& guests, const WebSettings& settings)
      : drive_(drive), guests_(guests), settings_(settings) {}

  const dos::Drive& drive() const { return drive_; }
  GuestBook& guests() { return guests_; }
  const WebSettings& settings() const { return settings_; }
  // Where the songs waiting are looked up as each song begins and ends: a
  // listing shared with the page, when the server gives one, told of each
  // song taken so that the next look lists afresh; else listing() each time.
  using QueueSource = std::function<std::shared_ptr<const QueueSnapshot>()>;
  void take_queue_from(QueueSource source, std::function<void()> song_taken) {
    queue_source_ = std::move(source);
    song_taken_ = std::move(song_taken);
  }
  std::shared_ptr<const QueueSnapshot> queue() const;
  void song_taken() const {
    if (song_taken_) song_taken_();
  }
  // Songs counted by address too, when the server counts them.
  void limit_addresses(AddressQuota* quota) { addresses_ = quota; }
  AddressQuota* addresses() const { return addresses_; }
  // Renames into the upload folder one at a time, so two songs of the same
  // name get different numbers rather than racing for one.
  std::mutex& naming() { return naming_; }
  // Songs are named in the upload folder in the order they finished.
  ArrivalTurns& turns() { return turns_; }
  // With a holding place, songs are held there for the fair share rather
  // than given to the upload folder.
  void hold_in(Holding* holding) { holding_ = holding; }
  Holding* holding() const { return holding_; }
  // The queue as read_queue lists it, and after it the songs held, in the
  // order they will be let in.
  QueueSnapshot listing() const;
  RecentPlays& recent_plays() { return recent_plays_; }
  // Where a song of the same audio stands ("already No. 4", "played at
  // 21:04"), in the whole queue; none when there is none.
  std::optional<std::string> duplicate_of(const std::string& audio);

 private:
  const dos::Drive& drive_;
  GuestBook& guests_;
  const WebSettings& settings_;
  QueueSource queue_source_;
  std::function<void()> song_taken_;
  AddressQuota* addresses_ = nullptr;
  std::mutex naming_;
  ArrivalTurns turns_;
  Holding* holding_ = nullptr;
  RecentPlays recent_plays_;
};

// Gives the finished `file` (made in the upload folder) the song name
// `file_name` asks for, numbered when a song waiting has it already.
std::optional<std::string> commit_song(SongDesk& desk, SongUploadFile& file, const std::string& file_name,
                                       std::string* error);

class UploadBatch {
 public:
  // `expected_bytes`: the request's length when it is known, for the
  // free-space check before any byte is written.
  UploadBatch(SongDesk& desk, GuestId guest, std::optional<std::uint64_t> expected_bytes);
  UploadBatch(const UploadBatch&) = delete;
  UploadBatch& operator=(const UploadBatch&) = delete;
  ~UploadBatch();

  // The client's address, as the address limits count it.
  void from_address(std::string address) { address_ = std::move(address); }
  // A part of the form begins; only parts named "file" are songs.
  void begin_part(std::string_view field, std::string_view file_name);
  void add(std::string_view bytes);
  // The part ended whole: the song is checked and named.
  void end_part();
  // The request broke off inside a part: the song there is dropped.
  void abandon_part(SongStatus status, std::string reason);

  const std::vector<SongOutcome>& outcomes() const { return outcomes_; }
  bool any_accepted() const;
  bool in_song() const { return in_song_; }
  // The song under way was refused from its first bytes as no song: the
  // rest of the request need not be read.
  bool refused_as_no_song() const { return refused_as_no_song_; }

 private:
  void refuse(SongStatus status, std::string reason);
  // Gives back the places the song took.
  void release_places();
  void finish_song(SongOutcome outcome);
  // A song of another format made an MP3 in place of the upload; false
  // when it was refused instead.
  bool convert(AudioFormat format);
  // Into the upload folder, or held: the name the guest is told.
  std::optional<std::string> take(SongNote note, std::string* error);
  // The song taken as `key`, in the guest book and by its address.
  void record(SongKey key, SongNote note);

  SongDesk& desk_;
  GuestId guest_;
  std::optional<std::uint64_t> expected_bytes_;
  bool in_song_ = false;      // inside a "file" part, refused or not
  bool holds_place_ = false;  // counts against the guest's limit
  bool holds_address_ = false;  // and against the address's
  std::string address_;
  std::string file_name_;
  std::unique_ptr<SongUploadFile> file_;
  std::vector<SongOutcome> outcomes_;
  FormatWatch format_;
  bool refused_as_no_song_ = false;
  std::string song_file_name_;  // what the song's name is made from
};

}  // namespace cuedeck::web
