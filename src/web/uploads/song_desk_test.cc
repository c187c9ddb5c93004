// Songs through the desk as the server feeds it: part by part, in chunks.
// After every refusal the upload folder holds exactly what it held before.
#include "web/uploads/song_desk.h"

#include <gtest/gtest.h>

#include <ctime>

#include "support/service_tree.h"
#include "support/silent_mpeg_audio.h"
#include "web/views/queue_view.h"

namespace cuedeck::web {
namespace {

namespace fs = std::filesystem;

// Sends songs through an UploadBatch into a service tree on disk, then compares the outcomes with
// what lies in the upload folder and with what the guest book holds. The fixture sets small limits
// that the tests run into on purpose: two songs for a guest and 1 MiB for a song. Where a test
// needs another song that must not be refused for those reasons, it sends from a second guest id,
// or makes audio with another seed, since equal audio is turned away as a duplicate.
const GuestId kGuest = "0123456789abcdef0123456789abcdef";

std::vector<std::string> all_names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // A directory lists its entries in no set order, so they are sorted before being compared.
  std::sort(names.begin(), names.end());
  return names;
}

class SongDeskTest : public ::testing::Test {
 protected:
  SongDeskTest() {
    settings_.max_song_bytes = 1 << 20;
    settings_.per_guest = 2;
    // No reserve is asked for, so that the tests do not hang on how full the machine's disk is.
    settings_.keep_free_bytes = 0;
  }
  // One part sent whole, in chunks of 1000 bytes.
  static void send(UploadBatch& batch, const std::string& file_name, const std::string& bytes) {
    batch.begin_part("file", file_name);
    // The last chunk is whatever remains, as substr stops at the end. Empty bytes make no chunk at
    // all, so that case reaches end_part() without a single add().
    for (std::size_t at = 0; at < bytes.size(); at += 1000) batch.add(std::string_view(bytes).substr(at, 1000));
    batch.end_part();
  }
  SongOutcome upload_one(const std::string& file_name, const std::string& bytes, const GuestId& guest = kGuest) {
    UploadBatch batch(desk_, guest, bytes.size());
    send(batch, file_name, bytes);
    EXPECT_EQ(batch.outcomes().size(), 1u);
    return batch.outcomes().empty() ? SongOutcome{} : batch.outcomes().front();
  }

  testing::ServiceTree tree_;
  WebSettings settings_;
  // The book does the counting, while settings_.per_guest only supplies the number in the
  // refusal's text; the two are kept equal here.
  GuestBook guests_{2};
  // The desk keeps references to the members above it, so it must be declared after them. By the
  // same references a test may change settings_ later and the desk sees it.
  SongDesk desk_{tree_.drive(), guests_, settings_};
  const std::string song_ = testing::silent_mpeg_audio(40);
};

TEST_F(SongDeskTest, AnAcceptedSongIsWholeInTheUploadFolderAndTheGuests) {
  const SongOutcome outcome = upload_one("../../Party Anthem.mp3", song_);
  EXPECT_EQ(outcome.status, SongStatus::accepted) << outcome.reason;
  // The folders in the guest's name are gone from the name given, so the song cannot land outside
  // the upload folder, while outcome.file keeps the name as it was sent.
  EXPECT_EQ(outcome.name, "Party Anthem.mp3");
  EXPECT_EQ(outcome.file, "../../Party Anthem.mp3");
  EXPECT_EQ(all_names_in(tree_.upload()), std::vector<std::string>{"Party Anthem.mp3"});
  EXPECT_EQ(testing::ServiceTree::read(tree_.upload() / "Party Anthem.mp3"), song_);
  // The key is taken from the file under its final name, so this also shows that the guest book
  // knows the song as it lies there after the rename.
  EXPECT_EQ(guests_.songs_of(kGuest), std::set<SongKey>{*key_of(tree_.upload() / "Party Anthem.mp3")});
}

TEST_F(SongDeskTest, ANameAlreadyWaitingGetsANumber) {
  tree_.make_file("mp3serv/hit.mp3", "queued");          // in the queue
  tree_.make_file("mp3serv/upload/HIT-2.MP3", "waiting");  // in the upload folder, other case
  // "hit.mp3" is taken in the queue and "hit-2.mp3" in the upload folder, where the other case
  // makes no difference, so 3 is the first number free. The next upload finds that taken too and
  // gets 4.
  EXPECT_EQ(upload_one("hit.mp3", song_).name, "hit-3.mp3");
  EXPECT_EQ(upload_one("hit.mp3", testing::silent_mpeg_audio(40, 2), "fedcba9876543210fedcba9876543210").name,
            "hit-4.mp3");
  EXPECT_EQ(testing::ServiceTree::read(tree_.queue() / "hit.mp3"), "queued");
  EXPECT_EQ(testing::ServiceTree::read(tree_.upload() / "HIT-2.MP3"), "waiting");
}

TEST_F(SongDeskTest, RefusedSongsLeaveNothingBehind) {
  tree_.make_file("mp3serv/upload/already.mp3", "a song waiting");
  const auto before = all_names_in(tree_.upload());
  // The first row is a single byte over the limit the fixture sets, so it also pins down where the
  // limit lies.
  const struct {
    const char* what;
    std::string bytes;
    SongStatus status;
  } cases[] = {
      {"over the size limit", testing::silent_mpeg_audio_of_size((1 << 20) + 1), SongStatus::too_large},
      {"a text renamed .mp3", "just some text, no audio at all", SongStatus::not_mpeg_audio},
      {"random bytes", std::string(50000, '\x5a'), SongStatus::not_mpeg_audio},
      {"empty", "", SongStatus::bad_request},
  };
  for (const auto& c : cases) {
    const SongOutcome outcome = upload_one("x.mp3", c.bytes);
    EXPECT_EQ(outcome.status, c.status) << c.what;
    EXPECT_FALSE(outcome.reason.empty()) << c.what;
    EXPECT_EQ(all_names_in(tree_.upload()), before) << c.what;
  }
  // The guest has two places and had four songs refused; had two of those kept theirs, this would
  // fail.
  EXPECT_TRUE(guests_.reserve(kGuest, {})) << "refused songs gave their places back";
}

TEST_F(SongDeskTest, AnUploadBrokenOffMidSongLeavesNothingAndKeepsTheSongsBefore) {
  {
    UploadBatch batch(desk_, kGuest, std::nullopt);
    send(batch, "complete.mp3", song_);
    batch.begin_part("file", "cut.mp3");
    batch.add(std::string_view(song_).substr(0, 5000));
    batch.abandon_part(SongStatus::bad_request, "cut short");
    // The song before the break keeps its own outcome, and the broken one adds a second.
    ASSERT_EQ(batch.outcomes().size(), 2u);
    EXPECT_EQ(batch.outcomes()[1].status, SongStatus::bad_request);
  }
  {
    // A request that ends without a word while a song is under way.
    UploadBatch batch(desk_, "fedcba9876543210fedcba9876543210", std::nullopt);
    batch.begin_part("file", "dropped.mp3");
    // The batch goes out of scope inside the part, so its destructor has to clear up. Its outcomes
    // are gone with it, and only the folder can show the result.
    batch.add(song_);
  }
  EXPECT_EQ(all_names_in(tree_.upload()), std::vector<std::string>{"complete.mp3"});
}

TEST_F(SongDeskTest, TheLimitCountsTheGuestsSongsStillWaiting) {
  UploadBatch batch(desk_, kGuest, std::nullopt);
  std::uint32_t seed = 1;
  // Each song has its own seed: with equal audio the second would be refused as a duplicate before
  // the limit was ever reached.
  for (const char* name : {"one.mp3", "two.mp3", "three.mp3"}) send(batch, name, testing::silent_mpeg_audio(40, seed++));
  ASSERT_EQ(batch.outcomes().size(), 3u);
  EXPECT_EQ(batch.outcomes()[0].status, SongStatus::accepted);
  EXPECT_EQ(batch.outcomes()[1].status, SongStatus::accepted);
  EXPECT_EQ(batch.outcomes()[2].status, SongStatus::too_many_waiting);
  EXPECT_EQ(all_names_in(tree_.upload()), (std::vector<std::string>{"one.mp3", "two.mp3"}));
  // The intake takes one, and it stays waiting in the queue.
  fs::rename(tree_.upload() / "one.mp3", tree_.queue() / "one.mp3");
  // One song now waits in the queue and one in the upload folder; the guest's count follows a song
  // from one to the other, so both places are still taken.
  EXPECT_EQ(upload_one("four.mp3", testing::silent_mpeg_audio(40, 4)).status, SongStatus::too_many_waiting);
  // It plays and is deleted: a place is free again.
  fs::remove(tree_.queue() / "one.mp3");
  // The same audio as in the try before, which was refused and left no note behind to make this
  // one a duplicate.
  EXPECT_EQ(upload_one("four.mp3", testing::silent_mpeg_audio(40, 4)).status, SongStatus::accepted);
}

// The same audio is the same song, whatever its tags and name: refused
// with where it stands.
TEST_F(SongDeskTest, ASongWaitingOrPlayedLatelyIsRefusedByItsAudio) {
  // Takes No. 1, so the guest's song becomes No. 2. It came by no guest and has no digest on
  // record, so it cannot match by itself.
  tree_.make_file("mp3serv/dropped.mp3", "a song dropped in ahead");
  ASSERT_EQ(upload_one("first.mp3", song_).status, SongStatus::accepted);
  // The size byte 0x0d is 13: four bytes of frame name, four of size, two of flags, one for the
  // encoding and the two letters "Hi".
  const std::string tag = std::string("ID3\x03\0\0\0\0\0\x0d", 10) + "TIT2" + std::string("\0\0\0\x03\0\0\0Hi", 9);
  const struct {
    const char* what;
    std::string bytes;
    SongStatus status;
    const char* reason;
  } cases[] = {
      {"the same file, another name", song_, SongStatus::duplicate, "already No. 2"},
      {"re-tagged", tag + song_, SongStatus::duplicate, "already No. 2"},
      {"with an ID3v1 tag at its end", song_ + "TAG" + std::string(125, ' '), SongStatus::duplicate, "already No. 2"},
      {"other audio", testing::silent_mpeg_audio(40, 9), SongStatus::accepted, ""},
  };
  for (const auto& c : cases) {
    const SongOutcome outcome = upload_one("copy.mp3", c.bytes, "fedcba9876543210fedcba9876543210");
    EXPECT_EQ(outcome.status, c.status) << c.what << ": " << outcome.reason;
    EXPECT_EQ(outcome.reason, c.reason) << c.what;
    // Cleared away so that the listing is again what it was before the row.
    if (outcome.status == SongStatus::accepted) fs::remove(tree_.upload() / outcome.name);
  }
  // Played an hour ago, it is refused with the time it started; played
  // three hours ago, it may come again.
  const std::string audio = guests_.note_of(*key_of(tree_.upload() / "first.mp3")).value_or(SongNote{}).audio;
  // A missing note would leave the digest empty, which played() ignores, and the checks below
  // would then say nothing about recent plays.
  ASSERT_EQ(audio.size(), 64u);
  // Off the queue, so that only the record of recent plays can still refuse this audio.
  fs::remove(tree_.upload() / "first.mp3");
  // Writes a time as the history's stamps do, in local time, with the clock at offset 11.
  const auto stamp = [](std::time_t when) {
    std::tm local{};
    ::localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof text, "%m-%d-%Y %H:%M:%S", &local);
    return std::string(text);
  };
  const std::time_t now = std::time(nullptr);
  desk_.recent_plays().played(audio, stamp(now - 3600));
  const SongOutcome again = upload_one("again.mp3", song_);
  EXPECT_EQ(again.status, SongStatus::duplicate);
  EXPECT_EQ(again.reason, "played at " + stamp(now - 3600).substr(11, 5));
  // Replaces the entry made above, as the digest is the same. 10800 seconds are past the limit of
  // 7200, where the 3600 before were within it.
  desk_.recent_plays().played(audio, stamp(now - 3 * 3600));
  EXPECT_EQ(upload_one("again.mp3", song_).status, SongStatus::accepted);
}

TEST_F(SongDeskTest, PartsThatAreNotSongsArePassedOver) {
  UploadBatch batch(desk_, kGuest, std::nullopt);
  // Any field but "file" leaves the batch outside a song, so the bytes and the end that follow do
  // nothing and no outcome is made.
  batch.begin_part("comment", "");
  batch.add("hello");
  batch.end_part();
  EXPECT_TRUE(batch.outcomes().empty());
  EXPECT_TRUE(all_names_in(tree_.upload()).empty());
}

TEST_F(SongDeskTest, ASongThatWouldFillTheDriveIsRefused) {
  // 2 to the power of 60 bytes is far more than the drive has free, so begin_part() refuses the
  // song before it creates a file.
  settings_.keep_free_bytes = std::uint64_t{1} << 60;
  EXPECT_EQ(upload_one("big.mp3", song_).status, SongStatus::no_space);
  EXPECT_TRUE(all_names_in(tree_.upload()).empty());
}

}  // namespace
}  // namespace cuedeck::web
