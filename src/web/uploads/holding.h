// The fair share's holding place: guests' songs wait here, in a folder
// of the page's own state (never the upload folder, where the intake would
// take them), until the fair share lets each in. A held song is known by
// a key no file on a drive has (kHeldDevice and its number), under which
// the guest book notes it as it notes songs in the queue, so the limits,
// the marks and the labels count it alike. The order songs are let in is
// round robin: the guest served longest ago (or never) goes first, each
// guest's own songs in the order they came.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "web/guests/guest_book.h"
#include "web/uploads/upload_file.h"

namespace cuedeck::web {

inline constexpr std::uint64_t kHeldDevice = ~std::uint64_t{0};
inline bool is_held(SongKey key) { return key.device == kHeldDevice; }

struct HeldSong {
  SongKey key;
  GuestId guest;
  std::string name;  // the name it asks for in the upload folder
  std::filesystem::path path;
};

// Where held songs wait: "holding" in the state folder, kept across
// restarts; without a state folder, a private folder of its own in the
// temporary folder, removed with what it holds when the server stops.
class HoldingFolder {
 public:
  HoldingFolder(std::filesystem::path path, bool temporary) : path_(std::move(path)), temporary_(temporary) {}
  HoldingFolder(HoldingFolder&& other) noexcept : path_(std::move(other.path_)), temporary_(other.temporary_) {
    other.temporary_ = false;
  }
  HoldingFolder& operator=(HoldingFolder&&) = delete;
  ~HoldingFolder();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  bool temporary_;
};

std::optional<HoldingFolder> holding_folder(const std::optional<std::filesystem::path>& state_folder,
                                            std::string* error);

class Holding {
 public:
  // Opens `folder` (made 0700 when missing), removes what broken uploads
  // left there and takes back the songs held when the server last
  // stopped, each with the guest and name the guest book noted for it.
  static std::unique_ptr<Holding> open(const std::filesystem::path& folder, const GuestBook& guests,
                                       std::string* error);

  const std::filesystem::path& folder() const { return folder_; }
  // `file`, finished and made in folder(), held for `guest`; its key.
  std::optional<SongKey> hold(SongUploadFile& file, const GuestId& guest, std::string name, std::string* error);
  // The songs held, in the order they will be let in.
  std::vector<HeldSong> in_order() const;
  // Takes the song out (let in, or removed): false when it was not held.
  bool release(SongKey key, bool served);

 private:
  explicit Holding(std::filesystem::path folder) : folder_(std::move(folder)) {}
  static std::string file_name(std::uint64_t number);

  const std::filesystem::path folder_;
  mutable std::mutex mutex_;
  std::map<std::uint64_t, HeldSong> held_;  // by number: the order they came
  std::uint64_t next_number_ = 1;
  std::map<GuestId, std::uint64_t> last_served_;  // by the serving clock
  std::uint64_t serving_clock_ = 0;
};

}  // namespace cuedeck::web
