// The skip socket: one Unix stream connection carries one request, the
// line "skip IDENTITY", and its answer, "skipped" or "another song". Both
// ends refuse a peer of another user, whatever the socket's mode lets
// through; the socket is made with mode 0600 in the service's own play
// folder all the same.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>

#include "dos/drive.h"
#include "dos/service_control.h"
#include "words/service_paths.h"

namespace cuedeck::dos {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Lets one process ask the player to skip its song, naming it by device, inode, size and
// modification time so that a late request cannot hit the next one. request_skip connects, checks
// the peer, sends a line and waits for one back; SkipListener::listen makes the socket, and
// answer_one serves one connection against the identity its caller passes in. The two answer texts
// are compared whole, so both ends must use the same constants.
constexpr std::size_t kLongestLine = 128;
constexpr std::chrono::milliseconds kRequestTime{200};
constexpr std::string_view kSkipped = "skipped";
constexpr std::string_view kAnotherSong = "another song";

// The socket's address: its path, or when that is too long for an address,
// the path through the open folder's /proc entry.
bool socket_address(const fs::path& folder, int folder_fd, sockaddr_un* address, socklen_t* length) {
  std::string path = (folder / kSkipSocketName).string();
  // The comparison is >= because the terminating NUL must fit too. The /proc path names the folder
  // by descriptor number, so folder_fd has to stay open until the bind or connect that uses the
  // address is done.
  if (path.size() >= sizeof address->sun_path) {
    path = "/proc/self/fd/" + std::to_string(folder_fd) + "/" + kSkipSocketName;
  }
  if (path.size() >= sizeof address->sun_path) return false;
  *address = {};
  address->sun_family = AF_UNIX;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

// SO_PEERCRED gives the credentials the kernel recorded for the other end, not something the peer
// sends. A failed lookup counts as another user.
bool peer_is_own_user(int fd) {
  struct ucred peer {};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

// One line without its line end, read until `deadline`; nullopt when none
// comes whole in time or it is too long.
std::optional<std::string> read_line(int fd, Clock::time_point deadline) {
  std::string line;
  for (;;) {
    // Worked out anew on each pass, so interrupted polls and a line arriving in pieces share one
    // deadline. Less than 1 ms left counts as none, which keeps poll from getting a negative
    // timeout, meaning forever.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd wait{fd, POLLIN, 0};
    const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) return std::nullopt;
    if (ready <= 0) continue;
    char piece[kLongestLine];
    const ssize_t got = ::recv(fd, piece, sizeof piece, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // Zero means the peer closed its end; bytes that came without a line end are dropped, not
    // returned as a line.
    if (got <= 0) return std::nullopt;
    line.append(piece, static_cast<std::size_t>(got));
    if (const auto end = line.find('\n'); end != std::string::npos) return line.substr(0, end);
    if (line.size() > kLongestLine) return std::nullopt;
  }
}

bool send_line(int fd, std::string_view text) {
  const std::string line = std::string(text) + "\n";
  // MSG_NOSIGNAL turns a peer that has hung up into an error return instead of a SIGPIPE, which by
  // default ends the process. A partial send counts as failure and is not continued.
  return ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
}

bool fail(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return false;
}

UniqueFd open_folder(const fs::path& folder) {
  return UniqueFd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// Connected to the player's socket, or why not into *error.
UniqueFd connect_to_player(const fs::path& play_folder, std::string* error) {
  const UniqueFd folder = open_folder(play_folder);
  sockaddr_un address;
  socklen_t length = 0;
  if (!folder.valid() || !socket_address(play_folder, folder.get(), &address, &length)) {
    fail(error, "cannot reach the play folder " + play_folder.string());
    return {};
  }
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) {
    fail(error, std::string("no socket: ") + std::strerror(errno));
    return {};
  }
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    // Kept before the strings below are built, as that may change errno. ENOENT means no socket
    // file, ECONNREFUSED a file no process listens on, and EAGAIN, on this non-blocking socket, a
    // full backlog.
    const int why = errno;
    if (why == ENOENT || why == ECONNREFUSED) {
      fail(error, "no song is playing");
    } else if (why == EAGAIN) {
      fail(error, "the player is busy with other requests");
    } else {
      fail(error, "cannot reach the player: " + std::string(std::strerror(why)));
    }
    return {};
  }
  return fd;
}

// The whole text must be the number: "12x", "+12" and an empty text all fail. A minus sign passes
// only where *value is signed.
bool parse_number(std::string_view text, auto* value) {
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return failure == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

std::optional<SongIdentity> identity_of_file(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return SongIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                      static_cast<std::int64_t>(info.st_size),
                      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

std::optional<SongIdentity> playing_song(const fs::path& drive_root) {
  const auto song = Drive(drive_root).find(paths::kPlayingSong);
  if (!song) return std::nullopt;
  // With O_PATH, O_NOFOLLOW opens a symbolic link itself rather than failing, and identity_of_file
  // then refuses it as no regular file.
  const UniqueFd fd(::open(song->c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  return identity_of_file(fd.get());
}

std::string to_text(const SongIdentity& song) {
  return std::to_string(song.device) + "-" + std::to_string(song.inode) + "-" + std::to_string(song.size) + "-" +
         std::to_string(song.modified_ns);
}

// Takes back what to_text wrote. Only the first three dashes split and the last part keeps the
// rest, so a negative time survives: "1-2-3--5" gives device 1, inode 2, size 3 and time -5. A
// fifth number makes the last part fail to parse.
std::optional<SongIdentity> song_identity_from_text(std::string_view text) {
  std::string_view parts[4];
  for (int i = 0; i < 3; ++i) {
    const auto dash = text.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    parts[i] = text.substr(0, dash);
    text.remove_prefix(dash + 1);
  }
  parts[3] = text;
  SongIdentity song;
  if (!parse_number(parts[0], &song.device) || !parse_number(parts[1], &song.inode) ||
      !parse_number(parts[2], &song.size) || !parse_number(parts[3], &song.modified_ns)) {
    return std::nullopt;
  }
  return song;
}

bool request_skip(const fs::path& drive_root, const SongIdentity& song, std::string* error) {
  const auto play_folder = Drive(drive_root).find(paths::kPlayFolder);
  if (!play_folder) return fail(error, "the drive has no play folder");
  const UniqueFd fd = connect_to_player(*play_folder, error);
  if (!fd.valid()) return false;
  // The play folder is the service's alone, but a socket there of anyone
  // else's is not the player's.
  if (!peer_is_own_user(fd.get())) return fail(error, "the socket in the play folder is not the service's");
  if (!send_line(fd.get(), "skip " + to_text(song))) return fail(error, "the player hung up");
  const auto answer = read_line(fd.get(), Clock::now() + kSkipAnswerTime);
  if (!answer) return fail(error, "no answer from the player");
  if (*answer == kSkipped) return true;
  if (*answer == kAnotherSong) return fail(error, "that song is no longer playing");
  return fail(error, "the player refused: " + *answer);
}

std::optional<SkipListener> SkipListener::listen(const fs::path& play_folder, std::string* error) {
  const UniqueFd folder = open_folder(play_folder);
  sockaddr_un address;
  socklen_t length = 0;
  if (!folder.valid() || !socket_address(play_folder, folder.get(), &address, &length)) {
    fail(error, "cannot open the play folder " + play_folder.string());
    return std::nullopt;
  }
  // bind fails on a name that already exists, so a leftover socket has to go first.
  // AT_SYMLINK_NOFOLLOW judges a symbolic link as itself, so a link counts as in the way even if
  // it leads to a socket.
  struct stat left;
  if (::fstatat(folder.get(), kSkipSocketName, &left, AT_SYMLINK_NOFOLLOW) == 0) {
    // Only a socket an earlier player left goes; never anything else.
    if (!S_ISSOCK(left.st_mode) || ::unlinkat(folder.get(), kSkipSocketName, 0) != 0) {
      fail(error, (play_folder / kSkipSocketName).string() + " is in the way");
      return std::nullopt;
    }
  }
  SkipListener made;
  made.listener_ = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  // The socket's mode before the bind is the one its file gets.
  if (!made.listener_.valid() || ::fchmod(made.listener_.get(), S_IRUSR | S_IWUSR) != 0 ||
      ::bind(made.listener_.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    fail(error, "cannot listen in " + play_folder.string() + ": " + std::strerror(errno));
    return std::nullopt;
  }
  struct stat bound;
  // The umask may have cleared bits at the bind, so the mode is set again by name. listen comes
  // last: until then a connect is refused, so no client gets in before the mode is set.
  if (::fchmodat(folder.get(), kSkipSocketName, S_IRUSR | S_IWUSR, 0) != 0 ||
      ::fstatat(folder.get(), kSkipSocketName, &bound, AT_SYMLINK_NOFOLLOW) != 0 ||
      ::listen(made.listener_.get(), 8) != 0) {
    fail(error, "cannot listen in " + play_folder.string() + ": " + std::strerror(errno));
    ::unlinkat(folder.get(), kSkipSocketName, 0);
    return std::nullopt;
  }
  // Set only once everything has worked: a SkipListener dropped earlier has an empty path_, and
  // its destructor then unlinks nothing.
  made.path_ = play_folder / kSkipSocketName;
  made.bound_device_ = bound.st_dev;
  made.bound_inode_ = bound.st_ino;
  return made;
}

// Removes the socket file only while it is still the one bound here, by device and inode, so a
// player started since keeps its own.
SkipListener::~SkipListener() {
  if (!listener_.valid() || path_.empty()) return;
  struct stat now;
  if (::lstat(path_.c_str(), &now) == 0 && now.st_dev == bound_device_ && now.st_ino == bound_inode_) {
    ::unlink(path_.c_str());
  }
}

// True only for a request naming the playing song; nothing is skipped here. The listener does not
// block, so with no connection waiting this returns false at once, and a silent peer costs about
// kRequestTime. An identity that does not parse, or no song playing, is answered as another song.
bool SkipListener::answer_one(const std::optional<SongIdentity>& playing) {
  const UniqueFd peer(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  if (!peer.valid() || !peer_is_own_user(peer.get())) return false;
  const auto line = read_line(peer.get(), Clock::now() + kRequestTime);
  constexpr std::string_view kRequest = "skip ";
  if (!line || !line->starts_with(kRequest)) {
    send_line(peer.get(), "malformed request");
    return false;
  }
  const auto asked = song_identity_from_text(std::string_view(*line).substr(kRequest.size()));
  const bool skip = asked && playing && *asked == *playing;
  send_line(peer.get(), skip ? kSkipped : kAnotherSong);
  return skip;
}

}  // namespace cuedeck::dos
