// Song names and the upload thread. Renames never replace: an upload whose
// name is still taken in the upload folder gets a plain name instead.
#include "song_uploader.h"

#include <fcntl.h>
#include <stdio.h>

#include <cctype>
#include <stdexcept>

#include "crash_drive.h"
#include "crash_song.h"

namespace cuedeck::testing {
namespace {

using namespace std::chrono_literals;

// "{}" stands for the id; the second form is the name in code page 437.
struct OddName {
  const char* host;
  // Null when the name reads the same in both encodings.
  const char* announced;
};

// A hex escape takes in every hex digit after it, so a new name needs its literal split where a
// letter from a to f or a digit follows one. "playing.mp3" has no placeholder, so each pick of it
// gives the same name.
constexpr OddName kOddNames[] = {
    {"rock & roll {}.mp3", nullptr},
    {"100% pure {}.mp3", nullptr},
    {"bang! {}.mp3", nullptr},
    {"semi;colon {}.mp3", nullptr},
    {"caret ^ {}.mp3", nullptr},
    {"(live) [{}].mp3", nullptr},
    {"it's {}.mp3", nullptr},
    {"Song, Live {}.mp3", nullptr},
    {"$(touch x) {}.mp3", nullptr},
    {"`x` {}.mp3", nullptr},
    {"  leading {}.mp3", nullptr},
    {"trailing {}  .mp3", nullptr},
    {"UPPER {}.MP3", nullptr},
    {"two  blanks {}.mp3", nullptr},
    {"a=b+c#{}@x.mp3", nullptr},
    {"tilde~{}.mp3", nullptr},
    {"-r {}.mp3", nullptr},
    {"dots.in.name.{}.mp3", nullptr},
    {"playing.mp3", nullptr},
    {"Beyonc\xc3\xa9 {}.mp3", "Beyonc\x82 {}.mp3"},
    {"Mot\xc3\xb6rhead {}.mp3", "Mot\x94rhead {}.mp3"},
};

std::string with_id(std::string form, int id) {
  if (const std::size_t at = form.find("{}"); at != std::string::npos) {
    form.replace(at, 2, std::to_string(id));
  }
  return form;
}

std::string other_case(std::string name) {
  for (char& c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up stay as they are, since changing one could break a UTF-8 sequence. "Song
    // 3.mp3" becomes "sONG 3.MP3".
    if (byte < 0x80) c = static_cast<char>(std::islower(byte) ? std::toupper(byte) : std::tolower(byte));
  }
  return name;
}

Upload plain_name(int id) {
  const std::string name = "song " + std::to_string(id) + ".mp3";
  return {id, name, name};
}

std::size_t song_size(std::mt19937_64& random) {
  // Mostly tiny; some longer than one copy buffer, so a copy takes several writes.
  // Never shorter than the frames that make a copy take it in as a song.
  if (std::uniform_int_distribution<int>(0, 9)(random) < 7) {
    // Six frames of 417 bytes take 2502, so even the smallest body holds them all.
    return std::uniform_int_distribution<std::size_t>(2600, 4000)(random);
  }
  return std::uniform_int_distribution<std::size_t>(40'000, 160'000)(random);
}

bool rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  // The kernel checks and renames in one step, so no file can take the name between a test and the
  // move.
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

}  // namespace

Upload upload_name(int id, std::mt19937_64& random, const std::vector<Upload>& earlier) {
  const int roll = std::uniform_int_distribution<int>(0, 99)(random);
  // Rolls 0 to 7 repeat an earlier name, 8 to 11 repeat it in swapped case, 12 to 34 take an odd
  // name and the rest a plain one. While there is no earlier upload, rolls below 12 fall through
  // to the odd names.
  if (roll < 12 && !earlier.empty()) {
    const Upload& other = earlier[std::uniform_int_distribution<std::size_t>(0, earlier.size() - 1)(random)];
    if (roll < 8) return {id, other.host_name, other.announced};
    return {id, other_case(other.host_name), other_case(other.announced)};
  }
  if (roll < 35) {
    const OddName& odd =
        kOddNames[std::uniform_int_distribution<std::size_t>(0, std::size(kOddNames) - 1)(random)];
    return {id, with_id(odd.host, id), with_id(odd.announced ? odd.announced : odd.host, id)};
  }
  return plain_name(id);
}

SongUploader::SongUploader(std::filesystem::path upload_folder, std::uint64_t seed)
    : folder_(std::move(upload_folder)), random_(seed) {}

SongUploader::~SongUploader() { stop(); }

void SongUploader::start() {
  // Call it once: assigning over a thread that is still joinable ends the program.
  thread_ = std::thread([this] { run(); });
}

void SongUploader::stop() {
  {
    // Setting the flag under the mutex keeps run from missing the wake-up between its test and its
    // wait. The lock must be gone before the join, as the thread needs it to finish. A second
    // call, such as the destructor's, finds nothing to join.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::vector<Upload> SongUploader::uploads() const {
  std::lock_guard lock(mutex_);
  return uploads_;
}

std::string SongUploader::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

void SongUploader::run() {
  std::unique_lock lock(mutex_);
  for (int id = 1; !stopping_; ++id) {
    // upload_one locks the mutex itself, so holding it here would deadlock; readers also stay
    // unblocked during the file writes.
    lock.unlock();
    try {
      upload_one(id);
    } catch (const std::exception& failure) {
      lock.lock();
      error_ = failure.what();
      return;
    }
    lock.lock();
    const auto gap = std::chrono::milliseconds(std::uniform_int_distribution<int>(20, 250)(random_));
    // stop() cuts the pause short; the predicate sends spurious wake-ups back to waiting.
    wake_.wait_for(lock, gap, [this] { return stopping_; });
  }
}

void SongUploader::upload_one(int id) {
  Upload upload = upload_name(id, random_, uploads());
  const auto temporary = folder_ / ("incoming-" + std::to_string(id) + ".part");
  write_file(temporary, song_content(id, song_size(random_)));
  if (!rename_without_replacing(temporary, folder_ / upload.host_name)) {
    // The name is still taken in the upload folder itself.
    upload = plain_name(id);
    // The plain name carries this id, so a second refusal is treated as a real failure and reaches
    // run as an exception.
    if (!rename_without_replacing(temporary, folder_ / upload.host_name)) {
      throw std::runtime_error("cannot upload " + upload.host_name);
    }
  }
  // Listed only after the rename, under the name that was finally used. A song can therefore be in
  // the folder shortly before uploads() shows it; after stop() the list is complete.
  std::lock_guard lock(mutex_);
  uploads_.push_back(std::move(upload));
}

}  // namespace cuedeck::testing
