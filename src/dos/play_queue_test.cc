#include "dos/play_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cuedeck::dos {
namespace {

constexpr std::int64_t kNow = 1'000'000'000'000;
constexpr std::int64_t kSecond = 1'000'000'000;

FolderEntry entry(std::string name, bool file, bool link, std::int64_t modified_ns, bool unsettled = false) {
  FolderEntry e;
  e.dos_name = std::move(name);
  e.is_file = file;
  e.is_symlink = link;
  e.modified_ns = modified_ns;
  e.unsettled = unsettled;
  return e;
}

// What the service would play, in the listing's order: settled files and
// links only; a folder, a pipe, a file written a moment ago, one the
// listing marked unsettled, and one stamped a moment ahead stay out; one
// stamped far ahead was set so on purpose and is played.
TEST(PlayOrder, KeepsSettledFilesAndLinksInTheirOrder) {
  const std::vector<FolderEntry> listing = {
      entry("FIRST.MP3", true, false, kNow - 10 * kSecond),
      entry("FOLDER", false, false, kNow - 10 * kSecond),
      entry("PIPE.MP3", false, false, kNow - 10 * kSecond),
      entry("RECENT.MP3", true, false, kNow - kSecond),
      entry("LINK.MP3", false, true, kNow),
      entry("MARKED.MP3", true, false, kNow - 10 * kSecond, true),
      entry("SOON.MP3", true, false, kNow + kSecond),
      entry("FAR.MP3", true, false, kNow + 60 * kSecond),
      entry("LAST.MP3", true, false, kNow - 5 * kSecond),
  };
  std::vector<std::string> names;
  for (const auto& kept : play_order(listing, std::chrono::seconds(3), kNow)) names.push_back(kept.dos_name);
  EXPECT_EQ(names, (std::vector<std::string>{"FIRST.MP3", "LINK.MP3", "FAR.MP3", "LAST.MP3"}));
}

// A settle time of zero holds no file back; a listing's own mark still does.
TEST(PlayOrder, ZeroSettleTimeHoldsBackOnlyMarkedFiles) {
  const std::vector<FolderEntry> listing = {
      entry("NEW.MP3", true, false, kNow),
      entry("MARKED.MP3", true, false, kNow, true),
  };
  const auto kept = play_order(listing, std::chrono::seconds(0), kNow);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].dos_name, "NEW.MP3");
}

}  // namespace
}  // namespace cuedeck::dos
