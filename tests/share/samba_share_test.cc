// The upload folder shared over Samba with the packaged recipe, end to end:
// a private smbd serves it to alice, a member of cuedeck-upload, while the
// real cuedeck runs as a user of its own. Songs put with smbclient, and one
// written slowly with pauses longer than the settle time, each play once,
// whole, in the order they arrived; and a table of what an SMB client must
// not be able to do to the service's own files and attributes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "dos/folder_listing.h"
#include "dos/listing_memory.h"
#include "support/service_drive.h"
#include "share/private_smbd.h"
#include "support/program_in_terminal.h"
#include "support/test_song.h"

namespace cuedeck::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using namespace test_users;

// A song put by alice lasts this long at the player, so a few can be
// queued behind one another.
constexpr double kPlayerSeconds = 0.2;

class ShareRun {
 public:
  ShareRun() {
    drive_.write(drive_.service() / "intro.dat", test_song("INTRO"));
    fs::create_directory(songs());
    drive_.lay_out_as_installed(kService, kUploaders);
    smbd_ = std::make_unique<PrivateSmbd>(drive_.root(), SmbAccounts{kUploaders, kAlice, kEve});
  }

  const ServiceDrive& drive() const { return drive_; }
  const PrivateSmbd& smbd() const { return *smbd_; }
  fs::path beside(const std::string& name) const { return drive_.root().parent_path() / name; }
  fs::path upload(const std::string& name) const { return drive_.upload() / name; }
  // Where the client side keeps the songs it sends.
  fs::path songs() const { return beside("songs"); }

  // A local file holding `content`, for a client to send.
  fs::path song_file(const std::string& name, const std::string& content) const {
    drive_.write(songs() / name, content);
    return songs() / name;
  }
  CommandResult put(const std::string& name, const std::string& content) const {
    return smbd_->smbclient("alice", "put " + song_file(name, content).string() + " " + name);
  }

  void start() {
    const UniqueFd journal(
        ::open(beside("journal.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_TRUE(journal.valid());
    std::vector<std::string> environment = drive_.environment(false, kPlayerSeconds);
    for (auto& setting : environment) {
      if (setting.starts_with("CUEDECK_SETTLE_SECONDS=")) setting = "CUEDECK_SETTLE_SECONDS=2";
    }
    // As the unit runs it: a user of its own with CAP_LEASE alone, with
    // which the intake sees that a song is still open for writing.
    term_ = std::make_unique<ProgramInTerminal>(TerminalStart{
        {"/usr/bin/setpriv", "--reuid=" + std::to_string(kService), "--regid=" + std::to_string(kService),
         "--clear-groups", "--inh-caps=-all,+lease", "--ambient-caps=-all,+lease", "--bounding-set=-all,+lease",
         "--", drive_.program("cuedeck")},
        environment, drive_.root().string(), journal.get()});
  }
  ProgramInTerminal& term() { return *term_; }

  // "NAME|BYTES" for each song played, the intro left out.
  std::vector<std::string> played() const {
    std::vector<std::string> songs;
    for (const auto& play : drive_.plays_with_sizes()) {
      const std::string song = play.substr(play.find('|') + 1);
      if (!song.starts_with("INTRO|")) songs.push_back(song);
    }
    return songs;
  }
  bool wait_played(const std::string& name, std::chrono::milliseconds timeout = 30s) {
    return term_->wait_until(
        [&] {
          for (const auto& song : played()) {
            if (song.starts_with(name + "|")) return true;
          }
          return false;
        },
        timeout);
  }
  bool idle() { return term_->wait_for_text(8, "Press Q to terminate", 30s); }
  int quit() {
    term_->type("q");
    return term_->wait_exit(10s);
  }
  // What went wrong, for a failed assertion.
  std::string report() const {
    std::string plays;
    for (const auto& play : drive_.plays()) plays += play + "\n";
    return "plays:\n" + plays + "screen:\n" + (term_ ? term_->dump() : std::string()) + "\njournal:\n" +
           drive_.read(beside("journal.txt")) + "\nsmbd:\n" + smbd_->log();
  }

 private:
  ServiceDrive drive_;
  std::unique_ptr<PrivateSmbd> smbd_;
  std::unique_ptr<ProgramInTerminal> term_;
};

std::string played_as(const std::string& name, const std::string& content) {
  return name + "|" + std::to_string(content.size());
}

// A file that some client still holds open and writes to, with pauses
// longer than the settle time, is still being written: it must not be
// taken in until it is closed. It arrives with its last write, so it plays
// after the songs put during its pauses.
TEST(SambaShare, SongsPutAndWrittenSlowlyPlayOnceWholeInTheOrderTheyArrived) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root: smbd serves the share as the uploader's own user, and the service runs as "
                    "a user of its own";
  }
  ShareRun run;
  run.start();
  ASSERT_TRUE(run.idle()) << run.report();

  const std::string a = test_song("A");
  const CommandResult put_a = run.put("A.mp3", a);
  ASSERT_EQ(put_a.status, 0) << put_a.output;
  ASSERT_TRUE(run.wait_played("A")) << run.report();

  // Three pieces of 64 KiB at most, with a 10 s pause after each of the
  // first two: five times the settle time of 2 s.
  const std::string slow = test_song("SLOW", 400);
  ASSERT_GT(slow.size(), 2u * 65536);
  ASSERT_LE(slow.size(), 3u * 65536);
  const fs::path progress = run.beside("slow-progress.txt");
  const std::vector<std::string> writer_argv = {
      "/usr/bin/python3", std::string(CUEDECK_SOURCE_DIR) + "/tests/share/slow_smb_writer.py",
      run.smbd().url("SLOW.mp3"), "alice", PrivateSmbd::kPassword,
      run.song_file("SLOW.mp3", slow).string(), "65536", "10", progress.string()};
  CommandResult written;
  std::atomic<bool> writer_done = false;
  std::jthread writer([&] {
    written = run_command(writer_argv, run.smbd().client_environment());
    writer_done = true;
  });
  const auto progress_lines = [&] {
    std::vector<std::string> lines;
    const std::string text = run.drive().read(progress);
    for (std::size_t start = 0; start < text.size();) {
      const std::size_t end = text.find('\n', start);
      if (end == std::string::npos) break;
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  };
  ASSERT_TRUE(run.term().wait_until([&] { return !progress_lines().empty() || writer_done; }, 60s))
      << run.report();
  ASSERT_FALSE(writer_done) << written.output;

  // Put while the slow one pauses, after its first piece.
  const std::string b = test_song("B");
  const std::string c = test_song("C");
  const CommandResult put_b = run.put("B.mp3", b);
  ASSERT_EQ(put_b.status, 0) << put_b.output;
  std::this_thread::sleep_for(30ms);
  const CommandResult put_c = run.put("C.mp3", c);
  ASSERT_EQ(put_c.status, 0) << put_c.output;
  ASSERT_TRUE(run.wait_played("C")) << run.report();

  ASSERT_TRUE(run.term().wait_until([&] { return writer_done.load(); }, 90s)) << run.report();
  writer.join();
  ASSERT_EQ(written.status, 0) << written.output;
  ASSERT_EQ(progress_lines().back(), "closed");
  ASSERT_TRUE(run.wait_played("SLOW")) << run.report();
  // One song more: the intake that takes it in and the one that finds
  // nothing after it would take a song left behind a second time.
  const std::string last = test_song("LAST");
  const CommandResult put_last = run.put("LAST.mp3", last);
  ASSERT_EQ(put_last.status, 0) << put_last.output;
  ASSERT_TRUE(run.term().wait_until([&] { return run.drive().ran_out_after("LAST.mp3"); }, 30s)) << run.report();
  ASSERT_TRUE(run.idle()) << run.report();
  EXPECT_EQ(run.quit(), 0);

  EXPECT_EQ(run.played(), (std::vector<std::string>{played_as("A", a), played_as("B", b), played_as("C", c),
                                                    played_as("SLOW", slow), played_as("LAST", last)}))
      << run.report();
  EXPECT_TRUE(fs::is_empty(run.drive().upload())) << run.report();
}

// The packaged recipe as smbd reads it: every setting known.
TEST(SambaShare, RecipeHasNoSettingSambaDoesNotKnow) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run smbd as the uploader's own user";
  ShareRun run;
  const CommandResult parsed = run_command(
      {"/usr/bin/testparm", "-s", "--suppress-prompt", run.smbd().configuration().string()},
      run.smbd().client_environment());
  EXPECT_EQ(parsed.status, 0) << parsed.output;
  EXPECT_EQ(parsed.output.find("nknown parameter"), std::string::npos) << parsed.output;
  EXPECT_EQ(parsed.output.find("Ignoring"), std::string::npos) << parsed.output;
  EXPECT_NE(parsed.output.find("[jukebox]"), std::string::npos) << parsed.output;
}

// --- What a client can and cannot do through the share --------------------

constexpr char kHiddenUpload[] = ".cuedeck-web-0123456789abcdef.part";

struct ClientAttempt {
  const char* label;
  const char* user;  // "alice" (an uploader), "eve" (no member of the group) or "" (no account)
  // smbclient's commands; SONG stands for a local song file.
  std::string commands;
  bool allowed;
  // What the upload folder must show afterwards, given smbclient's output.
  std::function<void(const ShareRun&, const std::string&)> check;
};
void PrintTo(const ClientAttempt& attempt, std::ostream* out) { *out << attempt.label; }

void expect_absent(const ShareRun& run, const std::string& name) {
  EXPECT_FALSE(fs::exists(fs::symlink_status(run.upload(name)))) << name;
}

// The song alice put is hers, of the uploaders' group, and readable by the
// service's user, who is no member of it.
void expect_readable_song(const ShareRun& run, const std::string& name) {
  struct stat info {};
  ASSERT_EQ(::lstat(run.upload(name).c_str(), &info), 0) << name;
  EXPECT_EQ(info.st_uid, kAlice);
  EXPECT_EQ(info.st_gid, kUploaders);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
}

const ClientAttempt kClientAttempts[] = {
    {"PutASong", "alice", "put SONG a.mp3", true,
     [](const ShareRun& run, const std::string&) { expect_readable_song(run, "a.mp3"); }},
    {"ConnectWithoutAnAccount", "", "put SONG a.mp3", false,
     [](const ShareRun& run, const std::string&) { expect_absent(run, "a.mp3"); }},
    {"ConnectAsAUserOutsideTheGroup", "eve", "put SONG a.mp3", false,
     [](const ShareRun& run, const std::string&) { expect_absent(run, "a.mp3"); }},
    {"PlantAListingMemory", "alice", std::string("put SONG ") + dos::kListingMemoryName, false,
     [](const ShareRun& run, const std::string&) { expect_absent(run, dos::kListingMemoryName); }},
    {"PlantACopyInProgress", "alice", "put SONG .cuedeck-partial.a.mp3", false,
     [](const ShareRun& run, const std::string&) { expect_absent(run, ".cuedeck-partial.a.mp3"); }},
    {"RenameASongToAHiddenName", "alice", "put SONG a.mp3; rename a.mp3 .cuedeck-complete.a.mp3", false,
     [](const ShareRun& run, const std::string&) {
       expect_readable_song(run, "a.mp3");
       expect_absent(run, ".cuedeck-complete.a.mp3");
     }},
    {"ListTheServicesFiles", "alice", "put SONG a.mp3; ls", true,
     [](const ShareRun&, const std::string& output) {
       // The listing's line of the song: its name, then its DOS attributes.
       EXPECT_TRUE(std::regex_search(output, std::regex(R"((^|\n) +a\.mp3 +A)"))) << output;
       EXPECT_EQ(output.find(".cuedeck-"), std::string::npos) << output;
     }},
    {"ReadTheServicesFiles", "alice", std::string("get ") + kHiddenUpload + " /dev/null", false,
     [](const ShareRun&, const std::string&) {}},
    {"DeleteTheServicesFiles", "alice", std::string("del ") + kHiddenUpload, false,
     [](const ShareRun& run, const std::string&) {
       EXPECT_EQ(run.drive().read(run.upload(kHiddenUpload)), "RECEIVING");
     }},
    {"SetAnArrival", "alice", "put SONG a.mp3; setea a.mp3 cuedeck.arrival 1", false,
     [](const ShareRun& run, const std::string&) {
       expect_readable_song(run, "a.mp3");
       char value[64];
       EXPECT_LT(::lgetxattr(run.upload("a.mp3").c_str(), dos::kArrivalAttribute, value, sizeof value), 0);
     }},
};

class ShareClient : public ::testing::TestWithParam<ClientAttempt> {};

TEST_P(ShareClient, DoesOnlyWhatTheRecipeAllows) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run smbd as the uploader's own user";
  const ClientAttempt& attempt = GetParam();
  ShareRun run;
  // The guest page's upload in progress, a file of the service's user.
  run.drive().write(run.upload(kHiddenUpload), "RECEIVING");
  ::chown(run.upload(kHiddenUpload).c_str(), kService, kService);
  std::string commands = attempt.commands;
  for (auto at = commands.find("SONG"); at != std::string::npos; at = commands.find("SONG", at)) {
    const std::string song = run.song_file("song.mp3", test_song("S")).string();
    commands.replace(at, 4, song);
    at += song.size();
  }
  const CommandResult result = run.smbd().smbclient(attempt.user, commands);
  if (attempt.allowed) {
    EXPECT_EQ(result.status, 0) << result.output;
  } else {
    EXPECT_NE(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("NT_STATUS_"), std::string::npos) << result.output;
  }
  attempt.check(run, result.output);
  EXPECT_EQ(run.drive().read(run.upload(kHiddenUpload)), "RECEIVING");
}

INSTANTIATE_TEST_SUITE_P(SambaShare, ShareClient, ::testing::ValuesIn(kClientAttempts),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace cuedeck::testing
