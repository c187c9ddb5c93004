// The real cuedeck-web against hostile folders and hostile guests: an
// upload folder of 100,000 junk files under bursts of requests, one
// address adding songs with no cookie kept, crowds of slow clients while a
// guest asks for the queue, and a state folder someone else made. Only
// what load cannot blur is asserted (every answer comes, memory does not
// grow with the requests, counts); the figures are printed, and their
// goals are the page server bench's.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/raw_http.h"
#include "support/request_burst.h"
#include "support/slow_crowd.h"
#include "support/child_program.h"
#include "support/web_process.h"
#include "support/silent_mpeg_audio.h"
#include "support/file_text.h"

namespace cuedeck::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Finds the line of the process's /proc status that starts with `field` and returns the number
// after it. The caller gives the colon too ("VmHWM:"), since stol skips blanks but would throw on
// a colon. "VmHWM:   20480 kB" gives 20480: stol stops at the unit.
long status_kib(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // rfind from position 0 can match only at the start of the line, so this is a prefix test.
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  }
  // Reached when no line has the field, or when the process is gone and its status cannot be
  // opened.
  return -1;
}

// One upload folder of 100,000 junk files for every burst below.
class JunkFolder : public ::testing::Test {
 protected:
  static constexpr int kJunkFiles = 100000;
  // Runs once for the suite, as the files take long to make. They are written before the server
  // starts, so it finds the folder already full.
  static void SetUpTestSuite() {
    drive_ = new WebDrive();
    for (int i = 0; i < kJunkFiles; ++i) {
      std::ofstream(drive_->upload() / ("junk-" + std::to_string(i) + ".mp3")) << "junk";
    }
    server_ = new WebServer(*drive_);
  }
  // The reverse of the order of making: the server was built on the drive, so it goes first.
  static void TearDownTestSuite() {
    delete server_;
    delete drive_;
  }
  static WebDrive* drive_;
  static WebServer* server_;
};

// Null until the suite is set up, so a run that filters these tests out makes no files.
WebDrive* JunkFolder::drive_ = nullptr;
WebServer* JunkFolder::server_ = nullptr;

struct Burst {
  int answered = 0;
  std::chrono::steady_clock::duration slowest{};
  // Bodies of the queue requests only, at most as many as were asked for; page bodies are counted
  // but not kept.
  std::vector<std::string> queue_bodies;
};

// `queue` requests for the queue and `pages` page loads, all at once.
Burst at_once(int port, int queue, int pages) {
  Burst burst;
  for (const BurstAnswer& answer : get_at_once(port, queue, pages)) {
    burst.answered += answer.status == 200 ? 1 : 0;
    burst.slowest = std::max(burst.slowest, answer.took);
    // Relies on get_at_once giving the queue answers before the pages. With 60 and 20, answers 0
    // to 59 are kept and 60 to 79 only counted. A body is kept whatever its status, so a bad one
    // fails where it is parsed.
    if (static_cast<int>(burst.queue_bodies.size()) < queue) burst.queue_bodies.push_back(answer.body);
  }
  return burst;
}

long milliseconds(std::chrono::steady_clock::duration d) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// One server takes all twelve bursts (three cases of four rounds), so its peak carries over from
// case to case. The order of the table matters: the first case sets the figure the last is held
// against.
TEST_F(JunkFolder, EveryAnswerComesBoundedAndMemoryDoesNotGrowWithTheRequests) {
  const struct {
    const char* what;
    int queue, pages;
  } cases[] = {
      {"60 queue requests at once", 60, 0},
      {"20 page loads at once", 0, 20},
      {"both at once", 60, 20},
  };
  const pid_t pid = server_->process().pid();
  // The peak after the first four bursts is what bursts take, listings
  // made meanwhile included; eight more must not add to it.
  long first_peak = 0;
  // Must stay a reference: the address of `c` is compared below to recognise the first case, and a
  // copy would never match.
  for (const auto& c : cases) {
    for (int round = 1; round <= 4; ++round) {
      const Burst burst = at_once(server_->port(), c.queue, c.pages);
      EXPECT_EQ(burst.answered, c.queue + c.pages) << c.what << ", round " << round;
      for (const auto& body : burst.queue_bodies) {
        // With exceptions off, bad JSON gives a discarded value, which is no object; the next line
        // then ends the test before anything is looked up in it.
        const json state = json::parse(body, nullptr, false);
        ASSERT_TRUE(state.is_object()) << c.what;
        EXPECT_EQ(state["queue_total"], kJunkFiles) << c.what;
        // Songs left out of the list must still be counted: with 200 listed, queue_not_listed has
        // to be 99,800.
        EXPECT_EQ(state["queue"].size() + state["queue_not_listed"].get<std::size_t>(),
                  static_cast<std::size_t>(kJunkFiles))
            << c.what;
        EXPECT_LE(state["queue"].size(), 200u) << c.what << ": the answer lists the first songs only";
      }
      // VmHWM is the kernel's high-water mark of resident memory, so a spike that came and went
      // between two readings still shows.
      const long peak = status_kib(pid, "VmHWM:");
      if (&c == &cases[0] && round == 4) first_peak = peak;
      std::cout << c.what << ", round " << round << ": slowest " << milliseconds(burst.slowest)
                << " ms, server peak " << peak / 1024 << " MiB\n";
    }
  }
  const long last_peak = status_kib(pid, "VmHWM:");
  // Leaves room for a quarter more plus 8 MiB. A first peak of 40,960 KiB allows anything under
  // 40,960 + 10,240 + 8,192 = 59,392 KiB.
  EXPECT_LT(last_peak, first_peak + first_peak / 4 + 8 * 1024)
      << "peak " << first_peak << " KiB after four bursts, " << last_peak << " KiB after twelve";
}

// An upload of one distinct song from `from`, with no cookie: each is a
// new guest.
RawAnswer upload_from(int port, const std::string& from, int n) {
  RawConnection connection(port, from);
  // `n` goes into both the name and the audio, so two uploads differ in content as well as in
  // name.
  const std::string body = form_body({{"file", "song " + std::to_string(n) + ".mp3",
                                       silent_mpeg_audio(20, static_cast<std::uint32_t>(n + 1))}});
  connection.send(upload_head(body.size()) + body);
  return connection.answer(20s);
}

TEST(NoCookieFlood, OneAddressIsRefusedPastItsLimitsAndTheCeilingHoldsForAll) {
  // Each case gets a drive and a server of its own, so its counts start at zero. Every try past
  // `accepted` must be refused with the same status and the same whole text: 25 tries with 10
  // accepted means 15 refusals.
  const struct Case {
    const char* what;
    std::vector<std::string> settings;
    std::vector<std::string> addresses;  // in turn, one song each
    int tries;
    bool played;  // each song taken is removed at once, as though it played
    int accepted;
    int refusal_status;
    const char* refusal;
  } cases[] = {
      {"one address, songs waiting", {}, {"127.0.0.1"}, 25, false, 10, 429,
       "10 songs from your address are waiting; add more once one has played"},
      {"one address, songs played as they come", {"CUEDECK_WEB_PER_ADDRESS_HOUR=6"}, {"127.0.0.1"}, 15, true, 6, 429,
       "6 songs came from your address in the last hour; try again in 60 minutes"},
      {"four addresses under the ceiling",
       {"CUEDECK_WEB_MAX_WAITING=7"}, {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"}, 16, false, 7, 503,
       "the jukebox has 7 songs from guests waiting; add more once some have played"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WebDrive drive;
    WebServer server(drive, c.settings);
    int accepted = 0, refused = 0;
    for (int i = 0; i < c.tries; ++i) {
      // Takes the addresses in turn. In the ceiling case the seven accepted songs fall 2, 2, 2 and
      // 1 to the four addresses, well under the 10 one address may have waiting, so only the
      // ceiling can refuse.
      const RawAnswer answer = upload_from(server.port(), c.addresses[static_cast<std::size_t>(i) % c.addresses.size()], i);
      ASSERT_NE(answer.status, 0) << "try " << i << " unanswered";
      if (answer.status == 200) {
        ++accepted;
        if (c.played) {
          // With nothing left waiting, the limit on waiting songs cannot be what refuses. The
          // hourly count must therefore outlast the files it counted.
          for (const auto& name : drive.names_in(drive.upload())) std::filesystem::remove(drive.upload() / name);
        }
        continue;
      }
      ++refused;
      EXPECT_EQ(answer.status, c.refusal_status) << answer.head << "\n" << answer.body;
      EXPECT_EQ(json::parse(answer.body, nullptr, false).value("error", ""), c.refusal) << answer.body;
      // Asked for only in the hourly and ceiling cases; for one address with songs waiting, the
      // header is not checked either way.
      if (c.refusal_status == 503 || c.played) {
        EXPECT_NE(answer.head.find("\r\nRetry-After: "), std::string::npos) << answer.head;
      }
    }
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(refused, c.tries - c.accepted);
    // Where nothing was removed, the folder must hold exactly the accepted songs: a refused upload
    // leaves no file behind.
    if (!c.played) {
      EXPECT_EQ(drive.names_in(drive.upload()).size(), static_cast<std::size_t>(c.accepted));
    }
    // Another address still adds, unless the ceiling holds for all.
    const RawAnswer other = upload_from(server.port(), "127.0.0.9", 1000);
    // This address is in no case's list and 1000 is past every try number, so both guest and song
    // are new.
    EXPECT_EQ(other.status, c.refusal_status == 503 ? 503 : 200) << other.body;
  }
}

TEST(SlowCrowds, EveryQueueRequestIsAnsweredWhileTwoHundredClientsTrickle) {
  // 1 MiB at a byte a second would take about twelve days, so no upload of the crowd can finish
  // during the test.
  const std::string body(1 << 20, 'x');
  const struct {
    const char* what;
    std::string head, trickle;
    std::chrono::milliseconds pace;
  } cases[] = {
      {"200 connections sending a header byte every 2 s", endless_header_head(), kEndlessHeaderTrickle, 2s},
      {"200 uploads sending a body byte a second", upload_head(body.size()), body, 1s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WebDrive drive;
    WebServer server(drive);
    // The crowd from one address, the guest from another.
    SlowCrowd crowd(server.port(), 200, c.head, c.trickle, c.pace, "127.0.0.2");
    int asked = 0, answered = 0;
    std::chrono::steady_clock::duration slowest{};
    // Checked before each request, so the last one may end after the 8 seconds.
    const auto end = std::chrono::steady_clock::now() + 8s;
    while (std::chrono::steady_clock::now() < end) {
      // Taken before connecting, so time spent waiting for a connection counts too. Each request
      // opens a new one, as a newcomer would beside the crowd.
      const auto began = std::chrono::steady_clock::now();
      RawConnection guest(server.port(), "127.0.0.1");
      // Even requests ask for the queue, odd ones for the page.
      guest.send(std::string("GET ") + (asked % 2 == 0 ? "/api/queue" : "/") + " HTTP/1.1\r\nHost: x\r\n\r\n");
      answered += guest.answer(10s).status == 200 ? 1 : 0;
      ++asked;
      slowest = std::max(slowest, std::chrono::steady_clock::now() - began);
      std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(answered, asked);
    // The crowd starts with 200, so a higher count means some were closed and opened again.
    EXPECT_GT(crowd.connections(), 200) << "the server closed none of the crowd's connections";
    std::cout << c.what << ": " << answered << "/" << asked << " answered, the slowest in " << milliseconds(slowest)
              << " ms; the crowd opened " << crowd.connections() << " connections\n";
  }
}

// A guest book someone else could write is never believed: the server
// does not start on it.
TEST(StateFolder, OneThatIsNotThisUsersOwnAloneIsRefused) {
  // The first case's expected journal text repeats this number; change both together.
  constexpr uid_t kOther = 65534;
  // Only root can give a file to another user. Without root the first case uses /tmp, which
  // belongs to user 0.
  const bool root = ::geteuid() == 0;
  WebDrive drive;
  const auto made = drive.work() / "state";
  std::filesystem::create_directory(made);
  const struct {
    const char* what;
    std::filesystem::path folder;
    // Runs just before the server starts on the folder. The lambdas capture the test's locals by
    // reference, so they must be called within this test.
    std::function<void()> prepare;
    const char* journal;
  } cases[] = {
      {root ? "made by another user, mode 0777, with a forged book" : "another user's shared folder (/tmp)",
       root ? made : std::filesystem::path("/tmp"),
       [&] {
         if (!root) return;
         ::chmod(made.c_str(), 0777);
         // Were this book read, the guest id in it would count as having given the PIN.
         std::ofstream(made / "guest-book.json")
             << R"({"format":"cuedeck-web guest book","version":1,"guests":{"0123456789abcdef0123456789abcdef":)"
             << R"({"pin_accepted":true}}})";
         // A failed ASSERT here leaves only the lambda; the test is marked failed but the loop
         // goes on.
         ASSERT_EQ(::chown((made / "guest-book.json").c_str(), kOther, kOther), 0);
         ASSERT_EQ(::chown(made.c_str(), kOther, kOther), 0);
       },
       root ? "belongs to user 65534" : "belongs to user 0"},
      {"this user's own, mode 0777", drive.work() / "open",
       [&] {
         // The owner is right, so only the mode can be the reason. It is set by chmod afterwards
         // because the umask may take bits from a new folder.
         std::filesystem::create_directory(drive.work() / "open");
         ::chmod((drive.work() / "open").c_str(), 0777);
       },
       "may be written by others (mode 0777)"},
      {"a link to this user's own 0700 folder", drive.work() / "link",
       [&] {
         // This folder would pass by itself, so the refusal has to come from looking at the link
         // and not at what it points to.
         std::filesystem::create_directory(drive.work() / "own");
         ::chmod((drive.work() / "own").c_str(), 0700);
         std::filesystem::create_directory_symlink(drive.work() / "own", drive.work() / "link");
       },
       "is a symbolic link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    const auto log = drive.work() / "refused.log";
    // The log is opened for appending, so text left from the case before could satisfy the
    // searches below.
    std::filesystem::remove(log);
    const UniqueFd out = cuedeck::testing::append_to(log);
    cuedeck::testing::ChildStart start{.argv = {WebDrive::bin("cuedeck-web")},
                                       .environment = drive.environment({"CUEDECK_WEB_STATE=" + c.folder.string()}),
                                       .working_directory = drive.work()};
    // Both streams share one log, so the reason is found whichever it is written to.
    start.stdout_fd = out.get();
    start.stderr_fd = out.get();
    cuedeck::testing::ChildProgram web(start);
    // Waiting for the exit also means the log is complete when it is read.
    EXPECT_EQ(web.wait_exit(20s), 1);
    const std::string journal = read_file(log);
    EXPECT_NE(journal.find(c.journal), std::string::npos) << journal;
    EXPECT_NE(journal.find("a guest book others could write is not believed"), std::string::npos) << journal;
    EXPECT_EQ(journal.find("http://"), std::string::npos) << "it served: " << journal;
  }
}

}  // namespace
}  // namespace cuedeck::testing
