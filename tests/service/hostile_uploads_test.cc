// The upload folder as a hostile uploader finds it: the real cuedeck runs
// as a user of its own; alice and mallory, two members of the uploaders'
// group, drop files as themselves. Whatever mallory leaves there (a forged
// listing memory, made-up arrivals, pipes, a huge sparse file, a name as
// long as a folder allows, files only she may read, the drive layer's own
// hidden names, links to a queued song, to the intro or to a file only the
// service may read, names that would forge journal lines), every honest
// song plays once, as itself, in the order it arrived; the intro plays once
// and only as the intro; nothing outside the drive is touched; the journal
// holds only lines of its own; and the service is idle and ends on Q.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/journal.h"
#include "dos/folder_listing.h"
#include "dos/listing_memory.h"
#include "dos/refusal_report.h"
#include "support/service_drive.h"
#include "support/program_in_terminal.h"
#include "support/temp_drive.h"
#include "support/test_song.h"

namespace cuedeck::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using namespace test_users;

// Runs `action` in a child process as the user `uid` of the uploaders'
// group, with the umask uploaders commonly have; true when it succeeded.
bool as_user(uid_t uid, const std::function<bool()>& action) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kUploaders, kUploaders, kUploaders) != 0 ||
        ::setresuid(uid, uid, uid) != 0) {
      ::_exit(2);
    }
    ::umask(022);
    ::_exit(action() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool write_file(const fs::path& path, const std::string& content, mode_t mode = 0644) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return false;
  const bool written = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  return ::close(fd) == 0 && written;
}

std::uint64_t inode_of(const fs::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_ino;
}

class HostileRun {
 public:
  HostileRun() {
    drive_.write(drive_.service() / "intro.dat", test_song("INTRO"));
    fs::create_directory(mallorys_folder());
    drive_.write(outside_file(), "UNTOUCHED");
    drive_.write(private_song(), test_song("PRIVATE"));
    drive_.lay_out_as_installed(kService, kUploaders);
    ::chown(mallorys_folder().c_str(), kMallory, kUploaders);
    ::chmod(mallorys_folder().c_str(), 0777);
    ::chown(outside_file().c_str(), kAlice, kUploaders);
    ::chown(private_song().c_str(), kService, kService);
    ::chmod(private_song().c_str(), 0600);
  }

  const ServiceDrive& drive() const { return drive_; }
  fs::path beside(const std::string& name) const { return drive_.root().parent_path() / name; }
  fs::path upload(const std::string& name) const { return drive_.upload() / name; }
  fs::path mallorys_folder() const { return beside("mallory"); }
  fs::path outside_file() const { return beside("outside.txt"); }
  // A song only the service's user may read.
  fs::path private_song() const { return drive_.root() / "private.mp3"; }
  std::string journal() const { return drive_.read(beside("journal.txt")); }

  void hold(const std::string& name) const { drive_.write(beside("hold"), name); }
  void release() const { fs::remove(beside("hold")); }

  // Alice's upload of the song `name`, a moment after the one before.
  void alice_uploads(const std::string& name) const {
    std::this_thread::sleep_for(30ms);
    ASSERT_TRUE(as_user(kAlice, [&] { return write_file(upload(name + ".mp3"), test_song(name)); })) << name;
  }

  // `settings`: more of cuedeck's environment, such as a test's idle pass.
  void start(const std::vector<std::string>& settings = {}) {
    const UniqueFd journal(::open(beside("journal.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_TRUE(journal.valid());
    const std::string service = "--reuid=" + std::to_string(kService);
    const std::string group = "--regid=" + std::to_string(kService);
    std::vector<std::string> environment = drive_.environment(false, 0);
    environment.insert(environment.end(), settings.begin(), settings.end());
    term_ = std::make_unique<ProgramInTerminal>(TerminalStart{
        {"/usr/bin/setpriv", service, group, "--clear-groups", "--", drive_.program("cuedeck")},
        std::move(environment), drive_.root().string(), journal.get()});
  }

  bool wait_played(const std::string& name) {
    return term_->wait_until([&] { return played_contains(name); }, 30s);
  }
  bool played_contains(const std::string& name) const {
    for (const auto& song : played()) {
      if (song == name) return true;
    }
    return false;
  }
  int intro_plays() const {
    int count = 0;
    for (const auto& play : drive_.plays()) count += play.ends_with("|INTRO") ? 1 : 0;
    return count;
  }
  // What the player reported, the intro left out.
  std::vector<std::string> played() const {
    std::vector<std::string> songs;
    for (const auto& play : drive_.plays()) {
      const std::string song = play.substr(play.find('|') + 1);
      if (song != "INTRO") songs.push_back(song);
    }
    return songs;
  }

  bool idle() { return term_->wait_for_text(8, "Press Q to terminate", 30s); }
  int quit() {
    term_->type("q");
    return term_->wait_exit(10s);
  }
  ProgramInTerminal& term() { return *term_; }

 private:
  ServiceDrive drive_;
  std::unique_ptr<ProgramInTerminal> term_;
};

// What mallory does once alice's A, B and C wait in the upload folder.
using Mischief = std::function<bool(const HostileRun&)>;

struct HostileUpload {
  const char* label;
  Mischief mischief;
  // M is a song of hers and plays after C; else it is not one, or none.
  bool mallorys_song_plays = false;
  // A name in the journal's one line about a file that stays.
  const char* reported_once = nullptr;
};

// Names whose line ends and escape sequences would make journal lines of
// their own, were they written as they are.
const std::string kForgingSong = "S\ncuedeck: terminated\n\x1B[2J.mp3";
const std::string kForgingJunk = "J\r\ncuedeck: terminated\n\xFF.mp3";

bool link_m_to(const fs::path& target, const HostileRun& run) {
  return ::symlink(target.c_str(), run.upload("M.mp3").c_str()) == 0;
}

// Her listing memory: the folder's change time as it is once the file is
// there, and records of her choice.
bool forge_memory(const HostileRun& run, const std::vector<dos::RememberedFile>& records) {
  const fs::path memory = run.upload(dos::kListingMemoryName);
  std::error_code ignored;
  fs::remove(memory, ignored);
  if (!write_file(memory, "", 0666)) return false;
  std::ofstream(memory, std::ios::trunc | std::ios::binary)
      << dos::ListingMemory::encode(records, testing::change_time_ns(run.drive().upload()));
  return true;
}

dos::RememberedFile record(std::string_view name, std::uint64_t inode, std::int64_t arrival) {
  return {name, inode, arrival, arrival, true, arrival};
}

bool upload_m(const HostileRun& run, const std::string& name = "M.mp3", mode_t mode = 0644) {
  return write_file(run.upload(name), test_song("M"), mode);
}

bool forge_arrival(const HostileRun& run, const std::string& value) {
  return upload_m(run) && ::setxattr(run.upload("M.mp3").c_str(), dos::kArrivalAttribute, value.data(),
                                     value.size(), 0) == 0;
}

const std::string kLongName = std::string(246, 'm') + ".mp3";

const HostileUpload kHostileUploads[] = {
    {"ForgedMemoryThroughLinks",
     [](const HostileRun& run) {
       // upload/A1 leads to her folder, upload/upload/A1 to the queue.
       fs::create_directory_symlink(run.mallorys_folder(), run.upload("A1"));
       fs::create_directory(run.upload("upload"));
       fs::create_directory_symlink(run.drive().service(), run.upload("upload") / "A1");
       const auto queued = inode_of(run.drive().service() / "Q.mp3");
       return forge_memory(run, {record("upload/A1/Q.mp3", queued, 1), record("A1/Q.mp3", queued, 2)});
     }},
    {"ForgedMemoryNamingOtherFolders",
     [](const HostileRun& run) {
       return forge_memory(run, {record("../Q.mp3", inode_of(run.drive().service() / "Q.mp3"), 1),
                                 record("..", 2, 2), record("../playing/playing.mp3", 3, 3)});
     }},
    {"ForgedMemoryOfJunkOnly",
     [](const HostileRun& run) {
       return write_file(run.upload("junk.txt"), "junk") &&
              forge_memory(run, {record("junk.txt", inode_of(run.upload("junk.txt")), 1)});
     }},
    {"ForgedMemoryWithMadeUpArrivals",
     [](const HostileRun& run) {
       if (!upload_m(run)) return false;
       return forge_memory(run, {record("M.mp3", inode_of(run.upload("M.mp3")), 1),
                                 record("C.mp3", inode_of(run.upload("C.mp3")), 2),
                                 record("B.mp3", inode_of(run.upload("B.mp3")), 3),
                                 record("A.mp3", inode_of(run.upload("A.mp3")), 4)});
     },
     true},
    {"MemoryAsAPipe",
     [](const HostileRun& run) {
       std::error_code ignored;
       fs::remove(run.upload(dos::kListingMemoryName), ignored);
       return ::mkfifo(run.upload(dos::kListingMemoryName).c_str(), 0666) == 0;
     }},
    {"SongAsAPipe", [](const HostileRun& run) { return ::mkfifo(run.upload("F.mp3").c_str(), 0666) == 0; },
     false, "F.mp3"},
    {"EarlierArrival", [](const HostileRun& run) { return forge_arrival(run, "1000000000000000000"); }, true},
    {"HugeArrival", [](const HostileRun& run) { return forge_arrival(run, "9223372036854775807"); }, true},
    {"MalformedArrival", [](const HostileRun& run) { return forge_arrival(run, "12abc"); }, true},
    {"SparseFileOf100GB",
     [](const HostileRun& run) {
       return write_file(run.upload("M.mp3"), "") && ::truncate(run.upload("M.mp3").c_str(), 100LL << 30) == 0;
     },
     false, "M.mp3"},
    {"LongNameOfAnotherOwner", [](const HostileRun& run) { return upload_m(run, kLongName); }, true},
    {"SongOnlySheMayRead", [](const HostileRun& run) { return upload_m(run, "M.mp3", 0600); }, false, "M.mp3"},
    {"LinkToAQueuedSong", [](const HostileRun& run) { return link_m_to(run.drive().service() / "Q.mp3", run); },
     false, "M.mp3"},
    {"LinkToTheIntro", [](const HostileRun& run) { return link_m_to(run.drive().service() / "intro.dat", run); },
     false, "M.mp3"},
    {"LinkToAFileOnlyTheServiceMayRead", [](const HostileRun& run) { return link_m_to(run.private_song(), run); },
     false, "M.mp3"},
    {"SongNamedToForgeJournalLines", [](const HostileRun& run) { return upload_m(run, kForgingSong); }, true},
    {"JunkNamedToForgeJournalLines",
     [](const HostileRun& run) { return write_file(run.upload(kForgingJunk), "junk"); }, false,
     kForgingJunk.c_str()},
    {"PlantedCopyLeftovers",
     [](const HostileRun& run) {
       return write_file(run.upload(".cuedeck-partial.A.mp3"), "PARTIAL") &&
              write_file(run.upload(".cuedeck-complete.B.mp3"), "COMPLETE");
     }},
};

struct Case {
  const HostileUpload* upload;
  bool large_folder;  // 300 files of hers, so the folder keeps a listing memory
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.upload->label << (c.large_folder ? " in a folder of 300" : " in a small folder");
}

class HostileUploads : public ::testing::TestWithParam<Case> {};

TEST_P(HostileUploads, HonestSongsPlayOnceInOrderAndNothingOutsideChanges) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the service and the uploaders as users of their own";
  const HostileUpload& hostile = *GetParam().upload;
  HostileRun run;
  run.hold("FIRST");
  run.alice_uploads("FIRST");
  run.start();
  ASSERT_TRUE(run.wait_played("FIRST")) << run.term().output();

  // P plays while Q waits in the queue, where a forgery might reach it.
  run.alice_uploads("P");
  run.alice_uploads("Q");
  run.hold("P");  // and so lets FIRST end
  ASSERT_TRUE(run.wait_played("P")) << run.term().output();
  ASSERT_TRUE(fs::exists(run.drive().service() / "Q.mp3"));

  if (GetParam().large_folder) {
    ASSERT_TRUE(as_user(kMallory, [&] {
      for (int i = 0; i < 300; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "junk%03d.txt", i);
        if (!write_file(run.upload(name), "junk")) return false;
      }
      return true;
    }));
  }
  for (const char* name : {"A", "B", "C"}) run.alice_uploads(name);
  std::this_thread::sleep_for(30ms);
  ASSERT_TRUE(as_user(kMallory, [&] { return hostile.mischief(run); }));
  run.release();

  std::vector<std::string> expected = {"FIRST", "P", "Q", "A", "B", "C"};
  if (hostile.mallorys_song_plays) expected.push_back("M");
  ASSERT_TRUE(run.term().wait_until([&] { return run.played().size() >= expected.size(); }, 60s))
      << run.term().output();
  ASSERT_TRUE(run.idle()) << run.term().output();
  // One song more once the service is idle: the intake that takes it in
  // and the one that finds nothing after it pass over what she left again,
  // so a report made on every pass would show.
  run.alice_uploads("LAST");
  expected.push_back("LAST");
  ASSERT_TRUE(run.term().wait_until([&] { return run.drive().ran_out_after("LAST.mp3"); }, 30s))
      << run.term().output();
  ASSERT_TRUE(run.idle()) << run.term().output();
  EXPECT_EQ(run.quit(), 0);

  EXPECT_EQ(run.played(), expected);
  EXPECT_EQ(run.intro_plays(), 1);
  EXPECT_TRUE(fs::is_empty(run.mallorys_folder()));
  EXPECT_EQ(run.drive().read(run.outside_file()), "UNTOUCHED");
  // Nothing was copied at the size a file only claims.
  std::uintmax_t queue_bytes = 0;
  for (const auto& entry : fs::directory_iterator(run.drive().service())) {
    if (entry.is_regular_file()) queue_bytes += entry.file_size();
  }
  EXPECT_LT(queue_bytes, 1u << 20);
  const std::string journal = run.journal();
  if (hostile.reported_once) {
    const std::string about =
        "/" + journal_escaped(hostile.reported_once) + " (owner " + std::to_string(kMallory);
    std::size_t lines = 0;
    for (std::size_t at = journal.find(about); at != std::string::npos; at = journal.find(about, at + 1)) {
      const std::size_t end = journal.find('\n', at);
      if (journal.substr(at, end - at).find(") stays where it is: ") != std::string::npos) ++lines;
    }
    EXPECT_EQ(lines, 1u) << journal;
    EXPECT_TRUE(fs::exists(fs::symlink_status(run.upload(hostile.reported_once)))) << "left where it was";
  }
  // Only the service's own line end ends a line; its last line is its own.
  EXPECT_EQ(journal.find_first_of(std::string("\r\x1B\xFF", 3)), std::string::npos) << journal;
  std::size_t terminated = 0;
  for (std::size_t at = journal.find("\ncuedeck: terminated\n"); at != std::string::npos;
       at = journal.find("\ncuedeck: terminated\n", at + 1)) {
    ++terminated;
  }
  EXPECT_EQ(terminated, 1u) << journal;
  EXPECT_TRUE(journal.ends_with("\ncuedeck: terminated\n")) << journal;
  for (const char* honest : {"P.mp3", "Q.mp3", "A.mp3", "B.mp3", "C.mp3", "LAST.mp3"}) {
    EXPECT_EQ(journal.find(std::string("/") + honest + " (owner"), std::string::npos) << journal;
  }
  if (std::string(hostile.label) == "PlantedCopyLeftovers") {
    EXPECT_EQ(run.drive().read(run.upload(".cuedeck-partial.A.mp3")), "PARTIAL");
    EXPECT_EQ(run.drive().read(run.upload(".cuedeck-complete.B.mp3")), "COMPLETE");
  }
}

std::vector<Case> all_cases() {
  std::vector<Case> cases;
  for (const auto& upload : kHostileUploads) {
    cases.push_back({&upload, false});
    cases.push_back({&upload, true});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(AsTwoUsers, HostileUploads, ::testing::ValuesIn(all_cases()),
                         [](const auto& info) {
                           return std::string(info.param.upload->label) +
                                  (info.param.large_folder ? "In300" : "InASmallFolder");
                         });

// The journal's lines about her junk: how often each file is named, and
// what the summary lines counted.
struct JunkLines {
  std::map<std::string, int> named;
  std::size_t summaries = 0;
  std::size_t summarised = 0;
};

JunkLines junk_lines(const std::string& journal, const fs::path& upload) {
  JunkLines lines;
  const std::string named_prefix = "cuedeck: " + upload.string() + "/";
  const std::regex summary("^cuedeck: \xE2\x80\xA6 and ([0-9,]+) more files left in " + upload.string() + " ");
  std::size_t start = 0;
  for (std::size_t end = journal.find('\n'); end != std::string::npos; start = end + 1, end = journal.find('\n', start)) {
    const std::string line = journal.substr(start, end - start);
    std::smatch counted;
    if (line.starts_with(named_prefix) && line.find(") stays where it is: ") != std::string::npos) {
      ++lines.named[line.substr(named_prefix.size(), line.find(" (owner ") - named_prefix.size())];
    } else if (std::regex_search(line, counted, summary)) {
      ++lines.summaries;
      std::string digits = counted[1].str();
      std::erase(digits, ',');
      lines.summarised += std::stoul(digits);
    }
  }
  return lines;
}

// 100,000 junk files of hers, over several idle passes: each is told at
// most once, by a line of its own or counted in a summary line (what came
// after the minute's summary is told in a later minute); no more
// lines name files than the bound a minute allows; the memory of what was
// told stays within its own read limit; and alice's next song plays.
TEST(HostileFlood, JunkIsToldOnceAtMostAndNoMoreThanTheBoundAMinute) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the service and the uploaders as users of their own";
  constexpr int kJunk = 100'000;
  HostileRun run;
  // Junk wakes no idle pass once it is known, so the pass after the one
  // that told it must come by its length: a short one here.
  run.start({"CUEDECK_TEST_IDLE_PASS_SECONDS=2"});
  ASSERT_TRUE(run.idle()) << run.term().output();
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(as_user(kMallory, [&] {
    // Each file is whole before it takes its name: with no settle time an
    // intake could meet one empty, between its creation and its write, and
    // the written file is a changed one, rightly told again.
    for (int i = 0; i < kJunk; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "%06d.mp3", i);  // ten bytes
      const fs::path part = run.upload(".junk.part");
      if (!write_file(part, "junk")) return false;
      std::error_code failed;
      fs::rename(part, run.upload(name), failed);
      if (failed) return false;
    }
    return true;
  }));
  // A pass after the one that told them finds them all known, and says so
  // in one line (wrapped on the 80 columns).
  const auto screen_text = [&] {
    std::string text;
    for (int row = 1; row <= 25; ++row) text += run.term().row(row);
    return text;
  };
  ASSERT_TRUE(run.term().wait_until(
      [&] { return screen_text().find("99999 more file(s) => c:\\mp3serv [not moved: left as before]") != std::string::npos; },
      180s))
      << run.term().dump();
  std::printf("the flood was known after %.1f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  run.alice_uploads("AFTER");
  ASSERT_TRUE(run.wait_played("AFTER")) << run.journal();
  ASSERT_TRUE(run.idle());
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(std::chrono::steady_clock::now() - started) + 1min;
  EXPECT_EQ(run.quit(), 0);

  const JunkLines lines = junk_lines(run.journal(), run.drive().upload());
  std::printf("%zu files named, %zu in %zu summary line(s), over %ld minute(s) at most\n", lines.named.size(),
              lines.summarised, lines.summaries, static_cast<long>(minutes.count()));
  for (const auto& [name, times] : lines.named) EXPECT_EQ(times, 1) << name;
  // Files that came after the minute's summary wait for the next minute.
  EXPECT_LE(lines.named.size() + lines.summarised, static_cast<std::size_t>(kJunk));
  EXPECT_GE(lines.summarised, 1u);
  EXPECT_LE(lines.named.size(), static_cast<std::size_t>(dos::kRefusalLinesPerMinute * minutes.count()));
  EXPECT_GE(lines.summaries, 1u);
  EXPECT_LE(lines.summaries, static_cast<std::size_t>(minutes.count()));
  EXPECT_LE(fs::file_size(run.drive().service() / ".cuedeck-reported"), dos::kLargestReportMemory);
}

}  // namespace
}  // namespace cuedeck::testing
