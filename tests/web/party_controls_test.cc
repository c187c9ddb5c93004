// The party's controls against the real cuedeck-web (and the real
// service where a song must play): a guest cancels an upload in flight
// and takes back a waiting song; the host, behind a secret of its own,
// removes any song and refuses a guest.
#include <gtest/gtest.h>
#include <httplib.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <algorithm>
#include <csignal>
#include <functional>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "support/raw_http.h"
#include "support/web_guest.h"
#include "support/web_process.h"
#include "support/file_text.h"
#include "support/eventually.h"
#include "base/id3_tags.h"

namespace cuedeck::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

constexpr char kSecret[] = "open-sesame-4711";

bool has_part_file(const WebDrive& drive) {
  for (const auto& name : drive.names_in(drive.upload())) {
    if (name.ends_with(".part")) return true;
  }
  return false;
}

json song_named(const json& state, const std::string& name) {
  for (const auto& song : state["queue"]) {
    if (song["name"] == name) return song;
  }
  return nullptr;
}

fs::path secret_file(const WebDrive& drive, fs::perms perms) {
  const fs::path path = drive.work() / "host-secret";
  std::ofstream(path) << kSecret << "\n";
  fs::permissions(path, perms);
  return path;
}

// The host: a client giving the host's secret.
httplib::Result host_post(int port, const std::string& path, const std::string& body,
                          const std::string& secret = kSecret) {
  httplib::Client client("127.0.0.1", port);
  return client.Post(path.c_str(), {{"X-Cuedeck-Host", secret}}, body, "application/x-www-form-urlencoded");
}

TEST(GuestUndo, AnUploadCancelledMidwayLeavesNothingBehindAtOnce) {
  WebDrive drive;
  WebServer server(drive);
  const std::string tone = encoded_tone(drive.work(), 1);
  const std::string body = form_body({{"file", "Cancelled.mp3", tone}});
  RawConnection connection(server.port());
  ASSERT_TRUE(connection.send(upload_head(body.size()) + body.substr(0, body.size() / 2)));
  ASSERT_TRUE(eventually([&] { return has_part_file(drive); })) << "the upload never began";
  connection.close();  // the browser's abort
  // Gone as soon as the server reads the end of the connection, not at a timeout.
  EXPECT_TRUE(eventually([&] { return !has_part_file(drive); }, 3s));
  EXPECT_EQ(drive.names_in(drive.upload()), std::vector<std::string>{});
  Guest guest(server.port());
  EXPECT_TRUE(guest.queue()["queue"].empty());
}

TEST(GuestUndo, AGuestRemovesTheirOwnWaitingSongAndNoOneElses) {
  WebDrive drive;
  WebServer server(drive);
  const std::string tone = encoded_tone(drive.work(), 1);
  Guest anna(server.port()), ben(server.port());
  ASSERT_EQ(anna.upload({{"Keep.mp3", encoded_tone(drive.work(), 1.5)}})->status, 200);
  ASSERT_EQ(anna.upload({{"Take Back.mp3", tone}})->status, 200);
  const json song = song_named(anna.queue(), "Take Back.mp3");
  ASSERT_TRUE(song.is_object());
  const std::string id = song["id"];
  struct Case {
    const char* who;
    Guest* guest;
    std::string body;
    int status;
    const char* says;
  } cases[] = {
      {"another guest", &ben, "song=" + id, 403, "not yours"},
      {"a malformed id", &anna, "song=../../etc", 400, "no such song"},
      {"its guest", &anna, "song=" + id, 200, "Test Tone"},
      {"its guest again", &anna, "song=" + id, 404, "no longer waiting"},
  };
  for (const auto& c : cases) {
    const auto answer = c.guest->post_form("/api/remove", c.body);
    ASSERT_TRUE(answer) << c.who;
    EXPECT_EQ(answer->status, c.status) << c.who << ": " << answer->body;
    EXPECT_NE(answer->body.find(c.says), std::string::npos) << c.who << ": " << answer->body;
  }
  EXPECT_EQ(drive.names_in(drive.upload()), std::vector<std::string>{"Keep.mp3"});
  const json after = anna.queue();
  EXPECT_TRUE(song_named(after, "Take Back.mp3").is_null());
  EXPECT_EQ(after["you"]["waiting"], 1);
  EXPECT_EQ(after["you"]["room"], 2) << "the place taken back is free again";
}

TEST(GuestUndo, ASongThatHasStartedCannotBeRemoved) {
  WebDrive drive;
  const std::string tone = encoded_tone(drive.work(), 1);
  std::ofstream(drive.queue() / "intro.dat", std::ios::binary) << tone;
  WebServer server(drive);
  Guest anna(server.port());
  ASSERT_EQ(anna.upload({{"Started.mp3", tone}})->status, 200);
  const std::string id = song_named(anna.queue(), "Started.mp3")["id"];
  // Each play, the intro's too, lasts this long: time to ask while it plays.
  ChildProgram service = start_logged(WebDrive::bin("cuedeck"), drive.environment({"TEST_PLAYER_SECONDS=5"}), drive.root(),
                       drive.work() / "service.log", false);
  ASSERT_TRUE(eventually([&] { return anna.queue()["now_playing"]["name"] == "Started.mp3"; }, 30s))
      << read_file(drive.work() / "service.log");
  const auto answer = anna.post_form("/api/remove", "song=" + id);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 409) << answer->body;
  EXPECT_NE(answer->body.find("has already started; it cannot be removed"), std::string::npos) << answer->body;
  EXPECT_TRUE(eventually([&] { return read_file(drive.queue() / "history.txt").find("Destroyed Started.mp3") !=
                                      std::string::npos; }, 30s))
      << "the song played to its end";
}

TEST(HostPage, TheHostsSecretComesFromAFileOnlyItsOwnerReads) {
  {
    WebDrive drive;
    const fs::path file = secret_file(drive, fs::perms::owner_read | fs::perms::others_read);
    ChildProgram web = start_logged(WebDrive::bin("cuedeck-web"), drive.environment({"CUEDECK_WEB_HOST_SECRET_FILE=" + file.string()}),
                     drive.work(), drive.work() / "web.log", true);
    EXPECT_EQ(web.wait_for_line("http://", 20s), "") << "started with a secret others may read";
    EXPECT_EQ(web.terminate(), 1);
    EXPECT_NE(read_file(drive.work() / "web.log").find(file.string()), std::string::npos);
  }
  WebDrive drive;
  const fs::path file = secret_file(drive, fs::perms::owner_read | fs::perms::owner_write);
  WebServer server(drive, {"CUEDECK_WEB_HOST_SECRET_FILE=" + file.string(), "CUEDECK_WEB_PIN=1234"});
  httplib::Client client("127.0.0.1", server.port());
  struct Case {
    const char* what;
    httplib::Headers headers;
    int status;
  } cases[] = {
      {"no secret", {}, 403},
      {"the guests' PIN", {{"X-Cuedeck-Host", "1234"}}, 403},
      {"a wrong secret", {{"X-Cuedeck-Host", "open-sesame-4712"}}, 403},
      {"the secret", {{"X-Cuedeck-Host", kSecret}}, 200},
  };
  for (const auto& c : cases) {
    const auto answer = client.Get("/api/host/queue", c.headers);
    ASSERT_TRUE(answer) << c.what;
    EXPECT_EQ(answer->status, c.status) << c.what << ": " << answer->body;
  }
  const auto page = client.Get("/host");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body.find(kSecret), std::string::npos);
  EXPECT_NE(read_file(drive.work() / "web.log").find("its secret is from " + file.string()), std::string::npos);
}

TEST(HostPage, WithoutASecretSetOneIsMadeAndPrintedOnceToTheJournal) {
  for (const bool empty_file : {false, true}) {
    WebDrive drive;
    std::vector<std::string> settings;
    if (empty_file) {
      // As installed: the file is there, empty.
      std::ofstream(drive.work() / "empty-secret");
      fs::permissions(drive.work() / "empty-secret", fs::perms::owner_read);
      settings.push_back("CUEDECK_WEB_HOST_SECRET_FILE=" + (drive.work() / "empty-secret").string());
    }
    WebServer server(drive, settings);
    const std::string log = read_file(drive.work() / "web.log");
    const std::string marker = "opens with the secret ";
    const auto at = log.find(marker);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(marker, at + 1), std::string::npos) << "printed more than once";
    const std::string secret = log.substr(at + marker.size(), 16);
    httplib::Client client("127.0.0.1", server.port());
    const auto answer = client.Get("/api/host/queue", {{"X-Cuedeck-Host", secret}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200) << (empty_file ? "an empty file: " : "") << answer->body;
  }
}

TEST(HostPage, TheHostRemovesAnySongAndRefusesAGuest) {
  WebDrive drive;
  const fs::path file = secret_file(drive, fs::perms::owner_read);
  WebServer server(drive, {"CUEDECK_WEB_HOST_SECRET_FILE=" + file.string()});
  const std::string tone = encoded_tone(drive.work(), 1);
  std::ofstream(drive.queue() / "Dropped.mp3", std::ios::binary) << tone;
  Guest anna(server.port()), ben(server.port());
  ASSERT_EQ(anna.post_form("/api/nickname", "nickname=Anna")->status, 200);
  ASSERT_EQ(anna.upload({{"Anna One.mp3", tone}})->status, 200);
  ASSERT_EQ(ben.upload({{"Ben One.mp3", encoded_tone(drive.work(), 1.5)}, {"Ben Two.mp3", encoded_tone(drive.work(), 2)}})
                ->status,
            200);

  httplib::Client client("127.0.0.1", server.port());
  const auto listed = client.Get("/api/host/queue", {{"X-Cuedeck-Host", kSecret}});
  ASSERT_TRUE(listed && listed->status == 200);
  const json host_view = json::parse(listed->body);
  EXPECT_FALSE(host_view.contains("you"));
  EXPECT_EQ(song_named(host_view, "Anna One.mp3")["by"], "Anna");
  EXPECT_FALSE(song_named(host_view, "Dropped.mp3").contains("guest")) << "a song dropped in has no guest";
  const std::string ben_handle = song_named(host_view, "Ben One.mp3")["guest"];
  EXPECT_EQ(song_named(host_view, "Ben Two.mp3")["guest"], ben_handle);
  EXPECT_NE(song_named(host_view, "Anna One.mp3")["guest"], ben_handle);
  EXPECT_EQ(ben.cookie().find(ben_handle), std::string::npos) << "the handle gives away the guest's cookie";

  // The host removes a guest's song and one dropped in; the guest is told.
  for (const char* name : {"Anna One.mp3", "Dropped.mp3"}) {
    const auto removed = host_post(server.port(), "/api/host/remove",
                                   "song=" + song_named(host_view, name)["id"].get<std::string>());
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->status, 200) << name << ": " << removed->body;
  }
  EXPECT_FALSE(fs::exists(drive.queue() / "Dropped.mp3"));
  const json anna_view = anna.queue();
  EXPECT_EQ(anna_view["you"]["notices"], json::array({"\u201cTest Tone\u201d was removed by the host."}));
  EXPECT_EQ(anna_view["you"]["waiting"], 0);
  const auto wrong = host_post(server.port(), "/api/host/remove", "song=" + song_named(host_view, "Ben One.mp3")["id"].get<std::string>(), "1234");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 403) << "removed without the host's secret";

  // Refused: Ben's waiting songs go, and his later uploads are refused.
  const auto refused = host_post(server.port(), "/api/host/refuse", "guest=" + ben_handle);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 200) << refused->body;
  EXPECT_EQ(json::parse(refused->body)["removed"], 2);
  EXPECT_EQ(drive.names_in(drive.upload()), std::vector<std::string>{});
  const auto later = ben.upload({{"Ben Three.mp3", encoded_tone(drive.work(), 2.5)}});
  ASSERT_TRUE(later);
  EXPECT_EQ(later->status, 403);
  EXPECT_NE(later->body.find("the host has refused your songs"), std::string::npos) << later->body;
  EXPECT_EQ(drive.names_in(drive.upload()), std::vector<std::string>{});
  EXPECT_EQ(ben.queue()["you"]["refused"], true);
  EXPECT_EQ(anna.upload({{"Anna Two.mp3", encoded_tone(drive.work(), 3)}})->status, 200) << "another guest is not refused";
}

std::vector<std::string> history_lines(const WebDrive& drive) {
  std::vector<std::string> lines;
  std::istringstream in(read_file(drive.queue() / "history.txt"));
  for (std::string line; std::getline(in, line);) {
    if (line.ends_with('\r')) line.pop_back();
    if (line.size() > 20) lines.push_back(line.substr(20));
  }
  return lines;
}

// The real service with the real player, silent in real time, so that
// the player listens for skips; its songs come through the page.
struct RealService {
  explicit RealService(const WebDrive& drive)
      : process(start_logged(WebDrive::bin("cuedeck"),
                drive.environment({"CUEDECK_AUDIO=silent", "PATH=" + fs::path(WebDrive::bin("mp3")).parent_path().string() +
                                                                ":/usr/bin:/bin"}),
                drive.root(), drive.work() / "service.log", false)) {}
  ChildProgram process;
};

TEST(HostPage, TheHostSkipsTheSongPlayingAndTheNextFollows) {
  WebDrive drive;
  std::ofstream(drive.queue() / "intro.dat", std::ios::binary) << encoded_tone(drive.work(), 0.3);
  const fs::path file = secret_file(drive, fs::perms::owner_read);
  WebServer server(drive, {"CUEDECK_WEB_HOST_SECRET_FILE=" + file.string()});
  Guest anna(server.port());
  ASSERT_EQ(anna.upload({{"Long One.mp3", encoded_tone(drive.work(), 30)}})->status, 200);
  ASSERT_EQ(anna.upload({{"Next One.mp3", encoded_tone(drive.work(), 1)}})->status, 200);
  RealService service(drive);
  httplib::Client host("127.0.0.1", server.port());
  json playing;
  ASSERT_TRUE(eventually([&] {
    const auto answer = host.Get("/api/host/queue", {{"X-Cuedeck-Host", kSecret}});
    playing = answer && answer->status == 200 ? json::parse(answer->body)["now_playing"] : json();
    return playing.is_object() && playing["name"] == "Long One.mp3" && playing.contains("skip") &&
           fs::is_socket(drive.queue() / "playing" / ".cuedeck-skip");
  }, 30s)) << read_file(drive.work() / "service.log");

  const auto asked = std::chrono::steady_clock::now();
  const auto skipped = host_post(server.port(), "/api/host/skip", "song=" + playing["skip"].get<std::string>());
  ASSERT_TRUE(skipped);
  EXPECT_EQ(skipped->status, 200) << skipped->body;
  ASSERT_TRUE(eventually([&] {
    const auto lines = history_lines(drive);
    return std::find(lines.begin(), lines.end(), "Started Playing: Next One.mp3") != lines.end();
  }, 10s)) << "the next song did not follow the skip";
  const auto took = std::chrono::steady_clock::now() - asked;
  std::cout << "skip to the next song's start line: "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
  const auto lines = history_lines(drive);
  const auto stopped = std::find(lines.begin(), lines.end(), "Stopped Playing: Long One.mp3");
  const auto destroyed = std::find(lines.begin(), lines.end(), "Destroyed Long One.mp3");
  const auto next = std::find(lines.begin(), lines.end(), "Started Playing: Next One.mp3");
  EXPECT_TRUE(stopped < destroyed && destroyed < next) << read_file(drive.queue() / "history.txt");
  // A skip that comes late, once the next song plays, skips nothing.
  const auto late = host_post(server.port(), "/api/host/skip", "song=" + playing["skip"].get<std::string>());
  ASSERT_TRUE(late);
  EXPECT_EQ(late->status, 409) << late->body;
}

TEST(SkipByVote, TheSongPlayingIsSkippedOnceEnoughGuestsAskOnceEach) {
  WebDrive drive;
  std::ofstream(drive.queue() / "intro.dat", std::ios::binary) << encoded_tone(drive.work(), 0.3);
  WebServer server(drive, {"CUEDECK_WEB_SKIP_VOTES=2"});
  Guest anna(server.port()), ben(server.port());
  ASSERT_EQ(anna.upload({{"Long One.mp3", encoded_tone(drive.work(), 30)}})->status, 200);
  ASSERT_EQ(anna.upload({{"Next One.mp3", encoded_tone(drive.work(), 1)}})->status, 200);
  RealService service(drive);
  json playing;
  ASSERT_TRUE(eventually([&] {
    playing = anna.queue()["now_playing"];
    return playing.is_object() && playing["name"] == "Long One.mp3" && playing.contains("skip") &&
           fs::is_socket(drive.queue() / "playing" / ".cuedeck-skip");
  }, 30s)) << read_file(drive.work() / "service.log");
  EXPECT_EQ(playing["votes"], 0);
  EXPECT_EQ(playing["votes_needed"], 2);
  const std::string vote = "song=" + playing["skip"].get<std::string>();
  struct Case {
    const char* what;
    Guest* guest;
    int status;
    const char* says;
  } cases[] = {
      {"the first vote", &anna, 200, R"("skipped":false)"},
      {"the same guest again", &anna, 409, "already"},
      {"a second guest's", &ben, 200, R"("skipped":true)"},
  };
  for (const auto& c : cases) {
    const auto answer = c.guest->post_form("/api/vote", vote);
    ASSERT_TRUE(answer) << c.what;
    EXPECT_EQ(answer->status, c.status) << c.what << ": " << answer->body;
    EXPECT_NE(answer->body.find(c.says), std::string::npos) << c.what << ": " << answer->body;
  }
  ASSERT_TRUE(eventually([&] {
    const auto lines = history_lines(drive);
    return std::find(lines.begin(), lines.end(), "Started Playing: Next One.mp3") != lines.end();
  }, 10s)) << read_file(drive.queue() / "history.txt");
  const auto lines = history_lines(drive);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Destroyed Long One.mp3"), lines.end());
  const auto late = ben.post_form("/api/vote", vote);
  ASSERT_TRUE(late);
  EXPECT_EQ(late->status, 409) << "a vote on a song that has ended: " << late->body;
}

// The same audio under other tags and another name is the same song.
std::string retagged(const std::string& song, const std::string& title) {
  const std::size_t old_tag = id3v2_tag_length(song).value_or(0);
  const std::string frame = std::string(1, '\0') + title;  // Latin-1 text
  const std::size_t size = 10 + frame.size();
  std::string tag = std::string("ID3\x03\0\0", 6) + std::string(3, '\0') + static_cast<char>(size) + "TIT2" +
                    std::string(3, '\0') + static_cast<char>(frame.size()) + std::string(2, '\0') + frame;
  return tag + song.substr(old_tag);
}

TEST(Duplicates, ASongWaitingIsRefusedWithItsPlaceThoughRetagged) {
  WebDrive drive;
  WebServer server(drive);
  std::ofstream(drive.queue() / "Dropped In.mp3") << "a song dropped in ahead";
  Guest anna(server.port()), ben(server.port());
  const std::string tone = encoded_tone(drive.work(), 1);
  ASSERT_EQ(anna.upload({{"Original.mp3", tone}})->status, 200);
  const auto copy = ben.upload({{"AUD-20240612-WA0004.mp3", retagged(tone, "Another Title")}});
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->status, 409) << copy->body;
  const json answer = json::parse(copy->body);
  ASSERT_EQ(answer["refused"].size(), 1u) << copy->body;
  EXPECT_EQ(answer["refused"][0]["reason"], "already No. 2");
  EXPECT_EQ(drive.names_in(drive.upload()), std::vector<std::string>{"Original.mp3"});
  EXPECT_EQ(ben.upload({{"Other.mp3", encoded_tone(drive.work(), 1.5)}})->status, 200) << "other audio is welcome";
}

// Runs `action` in a child process, as another user when the test runs
// as root (the local uploader beside the page's own user).
bool as_local_uploader(const std::function<bool()>& action) {
  const pid_t child = ::fork();
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                             ::setresuid(kNobody, kNobody, kNobody) != 0)) {
      ::_exit(2);
    }
    ::_exit(action() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::uint64_t inode_of(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

TEST(GuestCredit, ALocalUploaderInAFreedInodeNeverInheritsTheGuestsCredit) {
  WebDrive drive;
  WebServer server(drive);
  Guest anna(server.port());
  ASSERT_EQ(anna.post_form("/api/nickname", "nickname=Anna")->status, 200);
  // Both songs made first: no inode freed since the guest's is lower.
  const std::string own = encoded_tone(drive.work(), 2);
  const std::string guests = encoded_tone(drive.work(), 1);
  ASSERT_EQ(anna.upload({{"song.mp3", guests}})->status, 200);
  const fs::path song = drive.upload() / "song.mp3";
  const std::uint64_t guests_inode = inode_of(song);
  // The uploader reaches the upload folder, as the uploaders' group does.
  for (const fs::path& folder : {drive.work(), drive.root(), drive.queue()}) {
    fs::permissions(folder, fs::perms::others_exec, fs::perm_options::add);
  }
  fs::permissions(drive.upload(), fs::perms::all);
  // The uploader deletes the guest's song and writes their own under its
  // name, until the file system gives the freed inode back.
  bool reused = false;
  for (int attempt = 0; attempt < 20 && !reused; ++attempt) {
    ASSERT_TRUE(as_local_uploader([&] {
      ::unlink(song.c_str());
      std::ofstream(song, std::ios::binary) << own;
      std::error_code failed;
      return fs::file_size(song, failed) == own.size();
    }));
    reused = inode_of(song) == guests_inode;
  }
  if (!reused) GTEST_SKIP() << "the file system gave the freed inode to no new file";
  json state;
  ASSERT_TRUE(eventually([&] {
    state = anna.queue();
    return state["queue"].size() == 1 && state["queue"][0]["seconds"].is_number() &&
           state["queue"][0]["seconds"].get<double>() > 1.5;
  })) << state.dump();
  const json& listed = state["queue"][0];
  EXPECT_EQ(listed["mine"], false);
  EXPECT_TRUE(listed["by"].is_null()) << listed.dump();
  EXPECT_EQ(state["you"]["waiting"], 0);
  EXPECT_EQ(state["you"]["room"], 3) << "the uploader's song counts against the guest's limit";
}

TEST(GuestNotices, AGuestWhoseSongAStopCutOffIsToldSo) {
  WebDrive drive;
  std::ofstream(drive.queue() / "intro.dat", std::ios::binary) << encoded_tone(drive.work(), 0.3);
  WebServer server(drive);
  Guest anna(server.port());
  ASSERT_EQ(anna.upload({{"Cut Off.mp3", encoded_tone(drive.work(), 1)}})->status, 200);
  {
    // An orderly stop puts the song back into the queue: nothing to tell.
    ChildProgram service = start_logged(WebDrive::bin("cuedeck"), drive.environment({"TEST_PLAYER_SECONDS=3"}), drive.root(),
                         drive.work() / "service.log", false);
    ASSERT_TRUE(eventually([&] { return anna.queue()["now_playing"]["name"] == "Cut Off.mp3"; }, 30s))
        << read_file(drive.work() / "service.log");
    service.terminate();
    json state;
    ASSERT_TRUE(eventually([&] { return (state = anna.queue())["jukebox"] == "stopped" && state["queue"].size() == 1; }))
        << state.dump();
    EXPECT_TRUE(state["you"]["notices"].empty()) << state.dump();
  }
  {
    // Each play takes this long: the song is playing when the service dies.
    ChildProgram service = start_logged(WebDrive::bin("cuedeck"), drive.environment({"TEST_PLAYER_SECONDS=3"}), drive.root(),
                         drive.work() / "service.log", false);
    ASSERT_TRUE(eventually([&] { return anna.queue()["now_playing"]["name"] == "Cut Off.mp3"; }, 30s))
        << read_file(drive.work() / "service.log");
    ::kill(service.pid(), SIGKILL);
    service.terminate();
  }
  EXPECT_TRUE(anna.queue()["you"]["notices"].empty()) << "told before the song is gone";
  // The next start destroys the song left playing.
  ChildProgram again = start_logged(WebDrive::bin("cuedeck"), drive.environment(), drive.root(), drive.work() / "service.log", false);
  json notices;
  EXPECT_TRUE(eventually([&] { return !(notices = anna.queue()["you"]["notices"]).empty(); }, 30s))
      << read_file(drive.queue() / "history.txt");
  EXPECT_EQ(notices, json::array({"\u201cTest Tone\u201d was cut off by a stop and will not play."}));
}

TEST(SkipByVote, IsOffUnlessSet) {
  WebDrive drive;
  WebServer server(drive);
  Guest anna(server.port());
  const auto answer = anna.post_form("/api/vote", "song=1-2-3-4");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 403) << answer->body;
}

}  // namespace
}  // namespace cuedeck::testing
