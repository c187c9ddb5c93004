// Song facts from files on disk: the tags' fallback from ID3v2 to ID3v1,
// the cut of an overlong name, what is no song file, and the cache's
// budget of reads and its new read when a file changes.
#include "web/uploads/song_facts.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/unique_fd.h"
#include "support/temp_drive.h"
#include "support/silent_mpeg_audio.h"

namespace cuedeck::web {
namespace {

using namespace std::string_literals;

// Writes a size as ID3v2.4 stores it: four bytes, high part first, seven bits in each with the top
// bit clear. 241 becomes 0, 0, 1, 0x71, since 241 = 1 * 128 + 113. Values from 2^28 up would lose
// their high bits.
std::string synchsafe(std::size_t value) {
  std::string out;
  for (int shift = 21; shift >= 0; shift -= 7) out += static_cast<char>((value >> shift) & 0x7f);
  return out;
}

// The frame size counts the encoding byte (3, UTF-8) and the title, hence the + 1, but not the
// frame's own ten header bytes. The s suffix keeps the zero bytes inside the literals, which a
// plain C string would end at.
std::string id3v2_title(const std::string& title) {
  const std::string frame = "TIT2" + synchsafe(title.size() + 1) + "\0\0\x03"s + title;
  return "ID3\x04\0\0"s + synchsafe(frame.size()) + frame;
}

// Title and artist must each fit 30 bytes, or the unsigned subtraction wraps. The 3 + 30 + 30
// bytes are then padded with zeros to the 128 that the reader takes from the file's end.
std::string id3v1(const std::string& title, const std::string& artist) {
  std::string tag = "TAG" + title + std::string(30 - title.size(), '\0') + artist + std::string(30 - artist.size(), '\0');
  return tag + std::string(128 - tag.size(), '\0');
}

// A read-only open also succeeds on a folder, so that case gets as far as the regular-file check
// behind read_tag_names.
TagNames names_in(const std::filesystem::path& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  return read_tag_names(fd.get());
}

TEST(SongFacts, TagNamesFromEitherTag) {
  testing::TempDrive folder;
  const std::string audio = testing::silent_mpeg_audio(10);
  EXPECT_EQ(names_in(folder.make_file("both.mp3", id3v2_title("New") + audio + id3v1("Old", "Artist"))),
            (TagNames{"New", "Artist"}))
      << "ID3v2 first, ID3v1 for what it lacks";
  EXPECT_EQ(names_in(folder.make_file("v1.mp3", audio + id3v1("Only", ""))), (TagNames{"Only", ""}));
  EXPECT_EQ(names_in(folder.make_file("none.mp3", audio)), TagNames{});
  // Three bytes are fewer than an ID3v1 tag, so the file's end must not be read: its size less 128
  // would wrap around.
  EXPECT_EQ(names_in(folder.make_file("tiny.mp3", "TAG")), TagNames{});
  const std::string long_title(120, 'x');
  // Used twice below: 240 characters, which must come back as 200.
  const auto long_file = folder.make_file("long.mp3", id3v2_title(long_title + long_title) + audio);
  EXPECT_EQ(names_in(long_file).title, std::string(kMostNameCharacters, 'x'));
  EXPECT_EQ(names_in(folder.root()), TagNames{}) << "a folder";
}

TEST(SongFacts, ReadsNoFifoAndNoMissingFile) {
  testing::TempDrive folder;
  // Nothing has the pipe open for writing, so a blocking open for reading would hang the test
  // here.
  ASSERT_EQ(::mkfifo((folder / "pipe.mp3").c_str(), 0600), 0);
  EXPECT_EQ(read_song_facts(folder / "pipe.mp3"), std::nullopt) << "and does not wait for a writer";
  EXPECT_EQ(read_song_facts(folder / "missing.mp3"), std::nullopt);
  const auto song = read_song_facts(folder.make_file("song.mp3", testing::silent_mpeg_audio(100)));
  ASSERT_TRUE(song);
  ASSERT_TRUE(song->seconds);
  // 100 frames of 1152 samples at 44100 Hz last about 2.61 s; the tolerance is just under two
  // frames.
  EXPECT_NEAR(*song->seconds, 100 * 1152 / 44100.0, 0.05);
}

TEST(SongFactsCache, ReadsWithinItsBudgetAndAgainWhenAFileChanges) {
  testing::TempDrive folder;
  const auto a = folder.make_file("a.mp3", id3v2_title("A") + testing::silent_mpeg_audio(10));
  const auto b = folder.make_file("b.mp3", id3v2_title("B") + testing::silent_mpeg_audio(10));
  SongFactsCache cache;
  int reads = 1;
  EXPECT_EQ(cache.facts_of(a, reads)->names.title, "A");
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(cache.facts_of(b, reads), std::nullopt) << "no read left";
  // The budget is still 0 here, so this answer can only come from the map.
  EXPECT_EQ(cache.facts_of(a, reads)->names.title, "A") << "known, so free";
  reads = 1;
  EXPECT_EQ(cache.facts_of(b, reads)->names.title, "B");
  // The same file written anew: its size and time change, so it is read again.
  folder.make_file("a.mp3", id3v2_title("A2") + testing::silent_mpeg_audio(11));
  // The rewritten file has a new stamp and so counts as an unknown song, which needs a read of its
  // own.
  reads = 1;
  EXPECT_EQ(cache.facts_of(a, reads)->names.title, "A2");
  EXPECT_EQ(reads, 0);
}

}  // namespace
}  // namespace cuedeck::web
