// The queue as the page shows it: the service root's listing in arrival
// order, songs still in the upload folder placed by their arrival, and
// only the files the interpreter's `dir /b *.mp3` would name.
#include "web/views/queue_view.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "support/service_tree.h"

namespace cuedeck::web {
namespace {

std::vector<std::string> shown(const QueueSnapshot& snapshot) {
  std::vector<std::string> out;
  for (const auto& song : snapshot.queue) out.push_back(song.name + (song.arriving ? " (arriving)" : ""));
  return out;
}

TEST(QueueView, ArrivalOrderAcrossTheQueueAndTheUploadFolder) {
  testing::ServiceTree tree;
  // Arrival order, not name order; an upload that arrived between two
  // queued songs plays between them once the intake has moved it.
  tree.make_file("mp3serv/zebra.mp3", "1");
  tree.make_file("mp3serv/upload/middle.mp3", "2");
  tree.make_file("mp3serv/apple.MP3", "3");
  tree.make_file("mp3serv/upload/last.mp3", "4");
  EXPECT_EQ(shown(read_queue(tree.drive())),
            (std::vector<std::string>{"zebra.mp3", "middle.mp3 (arriving)", "apple.MP3", "last.mp3 (arriving)"}));
}

TEST(QueueView, OnlyTheFilesTheListingNames) {
  testing::ServiceTree tree;
  tree.make_file("mp3serv/song.mp3", "a song");
  tree.make_file("mp3serv/notes.txt", "not a song");
  tree.make_file("mp3serv/playlist.txt", "song.mp3\r\nEMPTY\r\n");
  tree.make_folder("mp3serv/folder.mp3");
  tree.make_file("mp3serv/upload/.cuedeck-web-0011223344556677.part", "being uploaded");
  tree.make_file("mp3serv/upload/.cuedeck-partial.moving.mp3", "being moved");
  tree.make_file("mp3serv/playing/playing.mp3", "playing");
  EXPECT_EQ(shown(read_queue(tree.drive())), std::vector<std::string>{"song.mp3"});
}

// A link in an upload folder others may write is refused by the intake:
// the page neither lists it nor reads what it leads to (a queued song, the
// intro, a song only the service may read). In a folder of the service's
// own, a link is its owner's and shows as the song it leads to.
TEST(QueueView, LinksWhereOthersMayWriteAreNotListed) {
  const struct {
    const char* label;
    mode_t upload_mode;
    bool listed;
  } cases[] = {
      {"upload folder of the uploaders' group", 02775, false},
      {"upload folder anyone may write", 0777, false},
      {"upload folder of the service's own", 0755, true},
  };
  for (const auto& c : cases) {
    testing::ServiceTree tree;
    tree.make_file("mp3serv/queued.mp3", "queued");
    tree.make_file("mp3serv/intro.dat", "intro");
    const auto secret = tree.make_file("private.mp3", "only the service may read it");
    ::chmod(secret.c_str(), 0600);
    ::chmod(tree.upload().c_str(), c.upload_mode);
    std::filesystem::create_symlink(tree.queue() / "queued.mp3", tree.upload() / "again.mp3");
    std::filesystem::create_symlink(tree.queue() / "intro.dat", tree.upload() / "intro.mp3");
    std::filesystem::create_symlink(secret, tree.upload() / "secret.mp3");
    std::filesystem::create_hard_link(secret, tree.upload() / "hard.mp3");
    const std::vector<std::string> links = {"again.mp3 (arriving)", "intro.mp3 (arriving)", "secret.mp3 (arriving)",
                                            "hard.mp3 (arriving)"};
    std::vector<std::string> expected = {"queued.mp3"};
    if (c.listed) expected.insert(expected.end(), links.begin(), links.end());
    auto queue = shown(read_queue(tree.drive()));
    std::sort(queue.begin() + 1, queue.end());
    std::sort(expected.begin() + 1, expected.end());
    EXPECT_EQ(queue, expected) << c.label;
  }
}

TEST(QueueView, ASongStillBeingWrittenIntoTheQueueIsNotListedYet) {
  testing::ServiceTree tree(std::chrono::seconds(60));
  tree.make_file("mp3serv/settled.mp3", "old");
  testing::ServiceTree::settle(tree.queue() / "settled.mp3");
  tree.make_file("mp3serv/fresh.mp3", "still coming");
  tree.make_file("mp3serv/upload/new.mp3", "just dropped");
  // The intake takes the dropped one once it settles; the page shows it now.
  EXPECT_EQ(shown(read_queue(tree.drive())), (std::vector<std::string>{"settled.mp3", "new.mp3 (arriving)"}));
}

TEST(QueueView, NamesAsTheServiceShowsThem) {
  testing::ServiceTree tree;
  tree.make_file("mp3serv/Beyonc\xc3\xa9.mp3", "1");
  tree.make_file("mp3serv/\xd0\x9c\xd0\xb8\xd1\x80.mp3", "2");
  const auto queue = shown(read_queue(tree.drive()));
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue[0], "Beyonc\xc3\xa9.mp3");
  // No code-page form: stand-ins and the tail of the DOS-side name.
  EXPECT_TRUE(queue[1].starts_with("___~")) << queue[1];
}

TEST(QueueView, PlayingAndPlayedFromTheHistoryLog) {
  testing::ServiceTree tree;
  tree.make_file("mp3serv/history.txt",
                 "12-24-1999 18:00:00 Started Playing: first.mp3\r\n12-24-1999 18:03:00 Stopped Playing: first.mp3\r\n"
                 "12-24-1999 18:03:01 Started Playing: second.mp3\r\n");
  const auto song = tree.make_file("mp3serv/playing/playing.mp3", "now");
  const QueueSnapshot snapshot = read_queue(tree.drive());
  ASSERT_TRUE(snapshot.playing);
  EXPECT_EQ(snapshot.playing->name, "second.mp3");
  EXPECT_EQ(snapshot.playing_key, key_of(song));
  ASSERT_EQ(snapshot.played.size(), 1u);
  EXPECT_EQ(snapshot.played[0].name, "first.mp3");
  EXPECT_TRUE(snapshot.present_keys().contains(*key_of(song)));
  EXPECT_FALSE(snapshot.waiting_keys().contains(*key_of(song)));
}

TEST(QueueView, AMissingTreeIsReported) {
  testing::TempDrive empty;
  const dos::Drive drive(empty.root());
  const QueueSnapshot snapshot = read_queue(drive);
  EXPECT_FALSE(snapshot.drive_ready);
  EXPECT_TRUE(snapshot.queue.empty());
}

// Held songs come after every other song waiting, listed in full only
// while no song is past those: each keeps its place, and all are counted.
TEST(QueueView, HeldSongsGoAfterTheRestInTheirPlaces) {
  QueueSnapshot snapshot;
  for (std::uint64_t i = 0; i + 1 < kQueueListed; ++i) {
    snapshot.queue.push_back(QueuedSong{"song.mp3", SongKey{1, i}, false, {}, {}});
    snapshot.waiting_sorted.push_back(SongKey{1, i});
  }
  for (std::uint64_t n = 1; n <= 3; ++n) snapshot.add_held("held.mp3", SongKey{~std::uint64_t{0}, n}, "held");
  ASSERT_EQ(snapshot.queue.size(), kQueueListed);
  EXPECT_TRUE(snapshot.queue.back().held);
  ASSERT_EQ(snapshot.later.size(), 2u);
  EXPECT_TRUE(snapshot.later[0].held && snapshot.later[1].held);
  EXPECT_EQ(snapshot.later[1].key.inode, 3u) << "in the order they will be let in";
  EXPECT_EQ(snapshot.waiting_count(), kQueueListed + 2);
  for (std::uint64_t n = 1; n <= 3; ++n) EXPECT_TRUE(snapshot.is_waiting(SongKey{~std::uint64_t{0}, n})) << n;
  EXPECT_TRUE(snapshot.is_waiting(SongKey{1, 5})) << "the others still found";
}

}  // namespace
}  // namespace cuedeck::web
