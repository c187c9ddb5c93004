// The run lock as a second service and the page see it, and the skip
// socket from both ends: which requests skip, which do nothing, and what
// is left in the play folder.
#include "dos/service_control.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <ostream>
#include <string>

#include "base/unique_fd.h"
#include "support/temp_drive.h"

namespace cuedeck::dos {
namespace {

namespace fs = std::filesystem;
using testing::TempDrive;

// The least tree that the lock and the skip calls look up under a drive root. It makes neither
// lock file nor socket, so each test starts as on a drive where no service or player has run.
class ServiceDriveTree : public TempDrive {
 public:
  ServiceDriveTree() {
    make_folder("mp3serv/upload");
    make_folder("mp3serv/playing");
  }
  fs::path play_folder() const { return root() / "mp3serv/playing"; }
};

TEST(RunLock, OneHolderAtATimeAndThePageSeesIt) {
  ServiceDriveTree drive;
  EXPECT_EQ(service_run_state(drive.root()), RunState::not_running);  // never ran: no lock file
  {
    // The block is the holder's run: `first` owns the locked descriptor, and its end at the
    // closing brace lets the lock go while the file stays.
    const RunLock first = RunLock::take(drive.root());
    ASSERT_EQ(first.outcome(), RunLock::Outcome::taken) << first.why();
    EXPECT_EQ(first.file(), drive.root() / "mp3serv" / kRunLockName);
    EXPECT_EQ(service_run_state(drive.root()), RunState::running);
    // A second take in the same process conflicts only because the lock belongs to the open file.
    // A lock owned by the process would be granted again here, and closing the second descriptor
    // would drop the first one's hold.
    const RunLock second = RunLock::take(drive.root());
    EXPECT_EQ(second.outcome(), RunLock::Outcome::held_elsewhere);
    // `first` wrote its process id and a line end into the file, and `second` read them back
    // before it gave up its descriptor. Both are this process, hence its own id.
    EXPECT_EQ(second.holder(), ::getpid());
    // The test itself takes nothing: the holder keeps its lock.
    EXPECT_EQ(service_run_state(drive.root()), RunState::running);
  }
  // The lock file exists by now, so this answer comes from testing the lock, unlike the first
  // check, which found no file.
  EXPECT_EQ(service_run_state(drive.root()), RunState::not_running);
  EXPECT_EQ(RunLock::take(drive.root()).outcome(), RunLock::Outcome::taken);
}

TEST(RunLock, GoesWithAKilledHolderAndNoChildKeepsIt) {
  ServiceDriveTree drive;
  // Carries one byte from the holder to the test, once the lock is taken and the command has
  // started.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // The holder leads a process group of its own, so the last kill of the test, sent to the group,
  // still reaches the sleeping command after the holder itself is dead.
  const pid_t holder = ::fork();
  if (holder == 0) {
    ::setpgid(0, 0);
    // Taken after the fork: a lock taken before it would share its open file with the test process
    // and outlive the killed holder.
    const RunLock lock = RunLock::take(drive.root());
    // A command the service starts must not hold the lock after it. Its
    // start is awaited: until its exec it shares the service's descriptor.
    int started[2];
    // Close-on-exec is the signal: nothing is ever written here, and the command's copy of the
    // write end closes at its exec. With the holder's own copy closed too, the read below meets
    // end of file just when the command has let go of its inherited descriptors.
    if (::pipe2(started, O_CLOEXEC) != 0) ::_exit(1);
    if (::fork() == 0) {
      ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(started[1]);
    char none;
    while (::read(started[0], &none, 1) > 0) {
    }
    // A failed check in this process would not reach the test's result, so the outcome travels as
    // a byte and is asserted by the parent.
    const char byte = lock.outcome() == RunLock::Outcome::taken ? 'y' : 'n';
    [[maybe_unused]] const ssize_t written = ::write(ready[1], &byte, 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  // The test closed its own write end first, so a holder that exits before starting its command
  // gives end of file here, not an endless wait.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(byte, 'y');
  EXPECT_EQ(service_run_state(drive.root()), RunState::running);
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  // The command still runs, its copy of the descriptor closed at its start.
  EXPECT_EQ(service_run_state(drive.root()), RunState::not_running);
  // A real take proves more than the probe: it would come back `held_elsewhere` if the sleeping
  // command still shared the locked open file.
  EXPECT_EQ(RunLock::take(drive.root()).outcome(), RunLock::Outcome::taken);
  ::kill(-holder, SIGKILL);
}

TEST(RunLock, WithoutAServiceRootNothingIsMade) {
  TempDrive drive;
  EXPECT_EQ(service_run_state(drive.root()), RunState::not_running);
  EXPECT_EQ(RunLock::take(drive.root()).outcome(), RunLock::Outcome::unavailable);
  // `take` returns before its open with O_CREAT when the root is not found, so neither folder nor
  // lock file appears.
  EXPECT_TRUE(fs::is_empty(drive.root()));
}

TEST(RunLock, ALinkInTheLockFilesPlaceIsNeitherFollowedNorBelieved) {
  ServiceDriveTree drive;
  const fs::path target = drive.make_file("elsewhere", "");
  fs::create_symlink(target, drive.root() / "mp3serv" / kRunLockName);
  std::string why;
  // Opening a link with O_NOFOLLOW fails with an error other than ENOENT, so the answer is
  // `unknown`, not `not_running`.
  EXPECT_EQ(service_run_state(drive.root(), &why), RunState::unknown);
  EXPECT_NE(why.find(kRunLockName), std::string::npos) << why;
  EXPECT_EQ(RunLock::take(drive.root()).outcome(), RunLock::Outcome::unavailable);
  // Had `take` followed the link, it would have written its process id into the target.
  EXPECT_EQ(fs::file_size(target), 0u);
}

TEST(SongIdentityText, RoundTripsAndRefusesAnythingElse) {
  // The time has 19 digits, more than a double holds exactly, so a conversion that went through
  // floating point would fail the round trip.
  const SongIdentity song{2049, 1234567, 4096, 1'700'000'000'123'456'789};
  EXPECT_EQ(song_identity_from_text(to_text(song)), song);
  // Too few and too many numbers, a letter, an empty first or middle number, and a space at either
  // end.
  for (const char* bad : {"", "1-2-3", "1-2-3-4-5", "1-2-3-x", "-1-2-3", "1-2-3-4 ", " 1-2-3-4", "1--3-4"}) {
    EXPECT_EQ(song_identity_from_text(bad), std::nullopt) << bad;
  }
}

// A player's listener on a thread: answers one request against `playing`.
std::future<bool> answer_once(SkipListener& listener, std::optional<SongIdentity> playing) {
  // The listener is held by reference and must outlive the thread. A future from std::async waits
  // in its destructor, so one declared after the listener ends first.
  return std::async(std::launch::async, [&listener, playing] {
    pollfd wait{listener.fd(), POLLIN, 0};
    if (::poll(&wait, 1, 5000) != 1) return false;
    return listener.answer_one(playing);
  });
}

// `name` becomes the test's suffix, and `error` is the exact text expected from request_skip,
// empty when the skip is delivered.
struct SkipCase {
  const char* name;
  bool same_song;
  bool skipped;
  const char* error;
};

void PrintTo(const SkipCase& c, std::ostream* out) { *out << c.name; }

// The parameterized tests run as Cases/SkipRequest, so the plain tests below may share the name
// SkipRequest without sharing this fixture.
class SkipRequest : public ::testing::TestWithParam<SkipCase> {};

TEST_P(SkipRequest, SkipsOnlyTheSongNamed) {
  ServiceDriveTree drive;
  const fs::path song = drive.make_file("mp3serv/playing/playing.mp3", "audio");
  const auto playing = playing_song(drive.root());
  ASSERT_TRUE(playing);
  auto listener = SkipListener::listen(drive.play_folder(), nullptr);
  ASSERT_TRUE(listener);
  SongIdentity asked = *playing;
  if (!GetParam().same_song) ++asked.inode;  // the song before, or a rewritten one
  // Must be started before the request: request_skip waits for its answer, and on a single thread
  // no one would give it.
  auto answered = answer_once(*listener, playing);
  std::string error;
  EXPECT_EQ(request_skip(drive.root(), asked, &error), GetParam().skipped);
  EXPECT_EQ(error, GetParam().error);
  EXPECT_EQ(answered.get(), GetParam().skipped);
}

INSTANTIATE_TEST_SUITE_P(Cases, SkipRequest,
                         ::testing::Values(SkipCase{"SameSong", true, true, ""},
                                           SkipCase{"AnotherSong", false, false, "that song is no longer playing"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SkipRequest, WithoutAPlayerSaysNoSongIsPlaying) {
  ServiceDriveTree drive;
  std::string error;
  EXPECT_FALSE(request_skip(drive.root(), SongIdentity{1, 2, 3, 4}, &error));
  EXPECT_EQ(error, "no song is playing");
  {
    auto listener = SkipListener::listen(drive.play_folder(), nullptr);
    ASSERT_TRUE(listener);
    EXPECT_TRUE(fs::is_socket(drive.play_folder() / kSkipSocketName));
    // The mode is exactly 0600, whatever the umask of the process.
    EXPECT_EQ(fs::status(drive.play_folder() / kSkipSocketName).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
  }
  // symlink_status looks at the name itself, so even a dangling link left there would count as
  // existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(drive.play_folder() / kSkipSocketName)));
  EXPECT_FALSE(request_skip(drive.root(), SongIdentity{1, 2, 3, 4}, &error));
  EXPECT_EQ(error, "no song is playing");
}

// Another user (an uploader) cannot skip: the socket's mode keeps them out,
// and were it opened to all, each end still refuses a peer of another user.
TEST(SkipRequest, AnotherUserCannotSkipEvenThroughAnOpenSocket) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to ask as another user";
  ServiceDriveTree drive;
  // Lets the other user walk through the drive root, so that the socket's mode or the peer check
  // refuses it, not a closed folder above.
  fs::permissions(drive.root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
  drive.make_file("mp3serv/playing/playing.mp3", "audio");
  const auto playing = playing_song(drive.root());
  ASSERT_TRUE(playing);
  auto listener = SkipListener::listen(drive.play_folder(), nullptr);
  ASSERT_TRUE(listener);
  const fs::path socket_path = drive.play_folder() / kSkipSocketName;
  // The closed socket comes first, since the mode is widened in the second round and not put back.
  for (const bool opened_to_all : {false, true}) {
    SCOPED_TRACE(opened_to_all ? "socket mode 0666" : "socket mode 0600");
    if (opened_to_all) {
      fs::permissions(socket_path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                       fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
    }
    std::future<bool> answered;
    // With mode 0600 no connection arrives, and a thread started for it would only sit out its
    // five seconds of poll.
    if (opened_to_all) answered = answer_once(*listener, playing);
    int result[2];
    ASSERT_EQ(::pipe(result), 0);
    // Only a child can give up root, as the test could not get it back. It leaves by _exit, so its
    // copies of the listener and the drive run no destructors on the real folder.
    const pid_t asker = ::fork();
    if (asker == 0) {
      // This value stands when connect, send or receive fails in the request sent by hand.
      std::string answer = "refused: ";
      // Exits without writing, so the parent reads an empty text and its check for "refused: "
      // fails.
      if (::setuid(65534) != 0) ::_exit(1);
      if (!opened_to_all) {
        std::string error;
        answer = request_skip(drive.root(), *playing, &error) ? "skipped: " : "refused: " + error;
      } else {
        // Past the client's own check: a request sent by hand.
        const UniqueFd client(::socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socket_path.c_str());
        // Well formed and naming the song that plays, so the asker's user is the only ground for
        // refusal.
        const std::string request = "skip " + to_text(*playing) + "\n";
        char reply[64] = {};
        // The listener may close on this peer before the request is sent:
        // a refusal too, which SIGPIPE must not turn into a silent end.
        if (::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::send(client.get(), request.data(), request.size(), MSG_NOSIGNAL) > 0 &&
            ::recv(client.get(), reply, 63, 0) > 0) {
          answer = std::string("skipped: ") + reply;
        }
      }
      [[maybe_unused]] const ssize_t written = ::write(result[1], answer.data(), answer.size());
      ::_exit(0);
    }
    ::close(result[1]);
    char text[256] = {};
    [[maybe_unused]] const ssize_t got = ::read(result[0], text, sizeof text - 1);
    ::close(result[0]);
    ::waitpid(asker, nullptr, 0);
    EXPECT_TRUE(std::string(text).starts_with("refused: ")) << text;
    if (opened_to_all) {
      EXPECT_FALSE(answered.get());
    } else {
      EXPECT_NE(std::string(text).find("Permission denied"), std::string::npos) << text;
    }
  }
}

TEST(SkipListener, ReplacesAKilledPlayersSocketButNothingElse) {
  ServiceDriveTree drive;
  const fs::path socket_path = drive.play_folder() / kSkipSocketName;
  {
    // A socket bound and never taken away, as a killed player leaves it.
    const UniqueFd left(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket_path.c_str());
    ASSERT_EQ(::bind(left.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  }
  // The listener is a temporary: its destructor takes the new socket away at the end of this
  // statement, which frees the name for the plain file made next.
  EXPECT_TRUE(SkipListener::listen(drive.play_folder(), nullptr));
  drive.make_file(std::string("mp3serv/playing/") + kSkipSocketName, "not a socket");
  std::string error;
  EXPECT_FALSE(SkipListener::listen(drive.play_folder(), &error));
  EXPECT_NE(error.find("in the way"), std::string::npos) << error;
  EXPECT_EQ(TempDrive::read(socket_path), "not a socket");
}

TEST(SkipListener, WorksWhereThePathIsTooLongForASocketAddress) {
  ServiceDriveTree drive;
  // Each round adds 26 characters, so a root of 20 ends at 150 after five rounds. A Unix socket
  // address on Linux has room for 108 bytes of path.
  fs::path deep = drive.root();
  while (deep.string().size() < 150) deep /= "a-folder-with-a-long-name";
  fs::create_directories(deep / "mp3serv/playing");
  const fs::path song = deep / "mp3serv/playing/playing.mp3";
  // The temporary stream closes at the end of the line, so size and time are settled before
  // playing_song reads them.
  std::ofstream(song) << "audio";
  auto listener = SkipListener::listen(deep / "mp3serv/playing", nullptr);
  ASSERT_TRUE(listener);
  const auto playing = playing_song(deep);
  ASSERT_TRUE(playing);
  auto answered = answer_once(*listener, playing);
  std::string error;
  EXPECT_TRUE(request_skip(deep, *playing, &error)) << error;
  EXPECT_TRUE(answered.get());
}

TEST(SkipListener, AMalformedOrSilentRequestSkipsNothing) {
  ServiceDriveTree drive;
  auto listener = SkipListener::listen(drive.play_folder(), nullptr);
  ASSERT_TRUE(listener);
  // No file is needed: the listener compares a request with the identity it is handed. "skip
  // 1-2-3-4" would match this one, and the first two requests below each miss that by one detail.
  const SongIdentity playing{1, 2, 3, 4};
  for (const std::string_view request : {"skip 1-2-3\n", "SKIP 1-2-3-4\n", ""}) {
    auto answered = answer_once(*listener, playing);
    const UniqueFd client(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, (drive.play_folder() / kSkipSocketName).c_str());
    ASSERT_EQ(::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // For the empty request the client connects and stays silent, so the listener has to give up
    // by itself.
    if (!request.empty()) {
      ASSERT_EQ(::send(client.get(), request.data(), request.size(), 0), ssize_t(request.size()));
    }
    // get() returns before `client` closes at the end of the round, so a silent request ends by
    // the listener's time limit, not by a hang-up.
    EXPECT_FALSE(answered.get()) << request;
  }
}

}  // namespace
}  // namespace cuedeck::dos
