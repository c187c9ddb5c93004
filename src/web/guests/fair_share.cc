// The fair share's thread and the copy of a held song into the upload
// folder, through the same hidden file and rename as an upload.
#include "base/journal.h"
#include "web/guests/fair_share.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "base/unique_fd.h"
#include "web/uploads/song_removal.h"

namespace cuedeck::web {
namespace {

constexpr std::size_t kCopyChunk = 64 * 1024;

}  // namespace

FairShare::FairShare(SongDesk& desk, Holding& holding, std::function<void()> changed)
    : desk_(desk), holding_(holding), changed_(std::move(changed)), thread_([this](std::stop_token stop) { loop(stop); }) {}

FairShare::~FairShare() {
  thread_.request_stop();
  woken_.notify_all();
}

void FairShare::wake() {
  {
    std::lock_guard lock(mutex_);
    wake_ = true;
  }
  woken_.notify_all();
}

void FairShare::loop(std::stop_token stop) {
  while (!stop.stop_requested()) {
    while (let_in_next()) {
    }
    std::unique_lock lock(mutex_);
    woken_.wait_for(lock, stop, kLookEvery, [this] { return wake_; });
    wake_ = false;
  }
}

int FairShare::page_songs_ahead(const QueueSnapshot& listing) const {
  int ahead = 0;
  // The holding's own songs are not ahead: they are what waits to go in.
  const auto counts = [&](SongKey key, bool held) {
    if (held) return 0;
    const auto note = desk_.guests().note_of(key);
    return note && !note->guest.empty() ? 1 : 0;
  };
  for (const auto& song : listing.queue) ahead += counts(song.key, song.held);
  // Past the songs listed in full only while none is found: one is enough.
  for (std::size_t i = 0; ahead < kAhead && i < listing.later.size(); ++i) {
    ahead += counts(listing.later[i].key, listing.later[i].held);
  }
  return ahead;
}

bool FairShare::let_in_next() {
  const auto order = holding_.in_order();
  if (order.empty() || !upload_folder(desk_.drive())) return false;
  if (page_songs_ahead(*desk_.queue()) >= kAhead) return false;
  return let_in(order.front());
}

bool FairShare::let_in(const HeldSong& song) {
  const auto folder = upload_folder(desk_.drive());
  std::string error;
  const UniqueFd held(::open(song.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!held.valid() && errno == ENOENT) {
    // Its file went by other hands: nothing to let in.
    holding_.release(song.key, false);
    return true;
  }
  auto file = held.valid() && folder ? SongUploadFile::create(*folder, &error) : nullptr;
  if (!file) {
    // Gone meanwhile (removed), or the folder is not writable: tried again later.
    return false;
  }
  char buffer[kCopyChunk];
  for (ssize_t got; (got = ::read(held.get(), buffer, sizeof buffer)) != 0;) {
    if (got < 0 || !file->write(std::string_view(buffer, static_cast<std::size_t>(got)), &error)) return false;
  }
  if (!file->finish(&error)) return false;
  const auto name = commit_song(desk_, *file, song.name, &error);
  if (!name) {
    write_journal_line(STDERR_FILENO, JournalPriority::warning, "cuedeck-web: a held song cannot be let in: " + error);
    return false;
  }
  const auto key = key_of(*folder / *name);
  const auto note = desk_.guests().note_of(song.key);
  if (key && !song.guest.empty()) desk_.guests().record(song.guest, *key, note.value_or(SongNote{}));
  if (key && desk_.addresses()) desk_.addresses()->moved(song.key, *key);
  if (!holding_.release(song.key, true) && key) {
    // Removed while it was being let in: it goes after all.
    take_out_song(*folder / *name, *key);
  }
  changed_();
  return true;
}

}  // namespace cuedeck::web
