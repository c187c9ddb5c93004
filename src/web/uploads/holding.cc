// The held songs and their round robin; the files under one mutex.
#include "web/uploads/holding.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/hex.h"
#include "web/uploads/song_name.h"

namespace cuedeck::web {
namespace {

// Keeps waiting songs as numbered files in one folder and works out whose turn is next. hold names
// a finished upload by the next number, in_order plays the round robin ahead on copies, and
// release deletes the file and, for a served song, moves its guest back in line. After a restart
// open rebuilds the songs from the file names and the guest book, but the serving record lives in
// memory alone, so each guest then counts as never served.
constexpr std::size_t kMostServedRemembered = GuestBook::kMaxGuests;

// "<16 hex digits>.mp3": the held song's number.
std::optional<std::uint64_t> number_of(const std::string& name) {
  // 16 digits and the four characters of ".mp3" make 20. The digits fill 64 bits exactly, so the
  // shift below loses nothing: "0000000000000010.mp3" is number 16.
  if (name.size() != 20 || !name.ends_with(".mp3")) return std::nullopt;
  std::uint64_t number = 0;
  for (char c : name.substr(0, 16)) {
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return std::nullopt;
    number = number << 4 | static_cast<std::uint64_t>(digit);
  }
  return number;
}

}  // namespace

HoldingFolder::~HoldingFolder() {
  std::error_code ignored;
  // A holder that was moved from has temporary_ cleared, so only the last owner deletes the
  // folder.
  if (temporary_) std::filesystem::remove_all(path_, ignored);
}

std::optional<HoldingFolder> holding_folder(const std::optional<std::filesystem::path>& state_folder,
                                            std::string* error) {
  if (state_folder) return HoldingFolder(*state_folder / "holding", false);
  std::error_code failed;
  std::string pattern = (std::filesystem::temp_directory_path(failed) / "cuedeck-web-holding-XXXXXX").string();
  // mkdtemp writes the chosen name over the Xs in place, so pattern is the real path afterwards.
  if (failed || ::mkdtemp(pattern.data()) == nullptr) {
    *error = "cannot make a holding folder in the temporary folder: " +
             (failed ? failed.message() : std::string(std::strerror(errno)));
    return std::nullopt;
  }
  return HoldingFolder(pattern, true);
}

std::string Holding::file_name(std::uint64_t number) { return hex_digits(number, 16) + ".mp3"; }

std::unique_ptr<Holding> Holding::open(const std::filesystem::path& folder, const GuestBook& guests,
                                       std::string* error) {
  std::error_code failed;
  std::filesystem::create_directories(folder, failed);
  if (failed || ::chmod(folder.c_str(), 0700) != 0) {
    *error = "cannot make the holding folder " + folder.string() + ": " +
             (failed ? failed.message() : std::string(std::strerror(errno)));
    return nullptr;
  }
  remove_leftover_upload_files(folder);
  std::unique_ptr<Holding> holding(new Holding(folder));
  for (const auto& entry : std::filesystem::directory_iterator(folder, failed)) {
    const auto number = number_of(entry.path().filename().string());
    // Anything not named like a held song is passed over and left where it is.
    if (!number || !entry.is_regular_file()) continue;
    const SongKey key{kHeldDevice, *number};
    const auto note = guests.note_of(key);
    // Without a noted name, number 16 becomes "held 16.mp3". Songs without a note share the empty
    // guest, and so one place in the round robin.
    const std::string name = note && !note->given_name.empty() ? clean_song_name(note->given_name + ".mp3")
                                                                 : "held " + std::to_string(*number) + ".mp3";
    holding->held_[*number] = HeldSong{key, note ? note->guest : GuestId(), name, entry.path()};
    // Stays above the highest number found: after files 3 and 7 the next is 8, so a new song
    // cannot take a held song's key.
    holding->next_number_ = std::max(holding->next_number_, *number + 1);
  }
  return holding;
}

std::optional<SongKey> Holding::hold(SongUploadFile& file, const GuestId& guest, std::string name,
                                     std::string* error) {
  std::lock_guard lock(mutex_);
  const std::uint64_t number = next_number_++;
  const std::string held_name = file_name(number);
  // Only one name is offered. If it is taken the hold fails, since under another name the file
  // would not match its key; the number is then simply skipped.
  const auto given = file.commit([&](int attempt) { return attempt == 1 ? held_name : std::string(); }, error);
  if (!given) return std::nullopt;
  const SongKey key{kHeldDevice, number};
  held_[number] = HeldSong{key, guest, std::move(name), folder_ / held_name};
  return key;
}

std::vector<HeldSong> Holding::in_order() const {
  std::lock_guard lock(mutex_);
  std::map<GuestId, std::vector<const HeldSong*>> by_guest;
  for (const auto& [number, song] : held_) by_guest[song.guest].push_back(&song);
  std::map<GuestId, std::size_t> taken;
  // Copies, so that asking for the order serves no one.
  std::map<GuestId, std::uint64_t> last = last_served_;
  std::uint64_t clock = serving_clock_;
  std::vector<HeldSong> order;
  while (order.size() < held_.size()) {
    // Never served first, then served longest ago; a tie by the song that came first.
    const GuestId* next = nullptr;
    std::pair<std::uint64_t, std::uint64_t> best{};
    for (const auto& [guest, songs] : by_guest) {
      if (taken[guest] == songs.size()) continue;
      const auto served = last.find(guest);
      // The lowest pair wins. A guest last served at clock 1 ranks (2, number) and one never
      // served (0, number), so the second goes first whatever the song numbers are.
      const std::pair<std::uint64_t, std::uint64_t> rank{served == last.end() ? 0 : served->second + 1,
                                                         songs[taken[guest]]->key.inode};
      if (!next || rank < best) {
        next = &guest;
        best = rank;
      }
    }
    // next is set here: while the order is shorter than held_, some guest still has a song left.
    order.push_back(*by_guest[*next][taken[*next]++]);
    last[*next] = ++clock;
  }
  return order;
}

bool Holding::release(SongKey key, bool served) {
  std::lock_guard lock(mutex_);
  const auto found = held_.find(key.inode);
  // The map is searched by number alone, so the device must be checked too: a file on a drive
  // could have the same inode number.
  if (!is_held(key) || found == held_.end()) return false;
  std::error_code ignored;
  std::filesystem::remove(found->second.path, ignored);
  if (served) {
    last_served_[found->second.guest] = ++serving_clock_;
    // One entry at most is added per call, so dropping one keeps the limit. The guest forgotten is
    // the one served longest ago, who then ranks as never served.
    if (last_served_.size() > kMostServedRemembered) {
      auto oldest = last_served_.begin();
      for (auto it = last_served_.begin(); it != last_served_.end(); ++it) {
        if (it->second < oldest->second) oldest = it;
      }
      last_served_.erase(oldest);
    }
  }
  // Erased last, because the path and guest above are read through found.
  held_.erase(found);
  return true;
}

}  // namespace cuedeck::web
