// The relay folder's checks on an open descriptor: opened without following
// a link, and its owner and mode read from what was opened, so a link or
// another file put there between a look and the use is never taken for it.
#include "player/relay/folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/unique_fd.h"

namespace cuedeck::player::relay {
namespace {

namespace fs = std::filesystem;

std::string owner_name(uid_t uid) {
  std::string text = "uid " + std::to_string(uid);
  passwd entry{};
  passwd* found = nullptr;
  char buffer[1024];
  if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found) {
    text += " (" + std::string(found->pw_name) + ")";
  }
  return text;
}

std::string mode_text(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string owner_and_mode(const struct stat& st) {
  return "owner " + owner_name(st.st_uid) + ", mode " + mode_text(st.st_mode);
}

std::string error_text(int error_number) { return std::strerror(error_number); }

// What `name` in `dir` is instead, from lstat: it could not be opened as a folder.
std::string what_is_there(int dir, const char* name, int open_errno) {
  struct stat st {};
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return "cannot be opened (" + error_text(open_errno) + ")";
  const char* kind = S_ISLNK(st.st_mode) ? "is a symbolic link" : S_ISDIR(st.st_mode) ? "cannot be opened" : "is not a folder";
  return std::string(kind) + ", " + owner_and_mode(st);
}

// `name` in the folder `dir` (AT_FDCWD for an absolute name), opened as a
// folder without following a link; `problem` says why not.
UniqueFd open_folder(int dir, const char* name, std::string* problem) {
  UniqueFd fd(::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) *problem = what_is_there(dir, name, errno);
  return fd;
}

// Empty when the opened folder is the user's alone; else what is wrong with it.
std::string private_problem(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return "cannot be examined (" + error_text(errno) + ")";
  if (st.st_uid != ::geteuid()) return "is not this user's: " + owner_and_mode(st);
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "can be written by others: " + owner_and_mode(st);
  return {};
}

// Empty when no one but root and this user can rename or remove what the
// opened folder holds: it is theirs, and others may not write in it, or
// only under the sticky bit, which keeps them to their own entries.
std::string steady_problem(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return "cannot be examined (" + error_text(errno) + ")";
  if (st.st_uid != 0 && st.st_uid != ::geteuid()) return "is another user's: " + owner_and_mode(st);
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) {
    return "can be changed by others: " + owner_and_mode(st);
  }
  return {};
}

// Whether a socket address holds the folder, a slash, the longest name
// and the ending zero.
std::string length_problem(const fs::path& folder) {
  constexpr std::size_t room = sizeof(sockaddr_un{}.sun_path) - kLongestEntryName - 2;
  if (folder.native().size() <= room) return {};
  return "is too long a path for the relay's socket (" + std::to_string(folder.native().size()) +
         " characters, at most " + std::to_string(room) + ")";
}

// `name` in `dir`, made with mode 0700 when missing; empty when it is
// then the user's alone, else what is wrong with it. `folder` names it.
std::string made_private(int dir, const char* name, const fs::path& folder) {
  if (std::string problem = length_problem(folder); !problem.empty()) return problem;
  if (::mkdirat(dir, name, 0700) != 0 && errno != EEXIST) return "cannot be made (" + error_text(errno) + ")";
  std::string problem;
  UniqueFd fd = open_folder(dir, name, &problem);
  if (!fd.valid()) return problem;
  return private_problem(fd.get());
}

// HOME/.cache/cuedeck, or nullopt with `problem` naming what is refused
// on the way and why. Every folder from / down is opened below the last
// one, never through a link, and must be steady: then no other user can
// put anything in the place of the next.
std::optional<fs::path> home_fallback(const char* home, std::string* problem) {
  if (home == nullptr || home[0] != '/') {
    *problem = "HOME is not set to an absolute path";
    return std::nullopt;
  }
  // The real path, so that a link in HOME (a /home that is a link) is
  // followed here, once, and every folder of what it names is checked.
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(home, nullptr), &std::free);
  if (!real) {
    *problem = "the home folder " + std::string(home) + " cannot be opened (" + error_text(errno) + ")";
    return std::nullopt;
  }
  const fs::path resolved = real.get();
  const fs::path cache = resolved / ".cache";
  const fs::path folder = cache / "cuedeck";
  if (std::string too_long = length_problem(folder); !too_long.empty()) {
    *problem = folder.string() + " " + too_long;
    return std::nullopt;
  }
  std::string why;
  fs::path at = "/";
  UniqueFd dir = open_folder(AT_FDCWD, "/", &why);
  const auto refuse = [&](const fs::path& what) {
    *problem = what.string() + " " + why;
    return std::nullopt;
  };
  if (!dir.valid() || !(why = steady_problem(dir.get())).empty()) return refuse(at);
  const fs::path below_root = resolved.relative_path();
  std::vector<fs::path> steps(below_root.begin(), below_root.end());
  steps.emplace_back(".cache");
  for (const fs::path& step : steps) {
    at /= step;
    if (at == cache && ::mkdirat(dir.get(), step.c_str(), 0700) != 0 && errno != EEXIST) {
      why = "cannot be made (" + error_text(errno) + ")";
      return refuse(at);
    }
    UniqueFd next = open_folder(dir.get(), step.c_str(), &why);
    if (!next.valid() || !(why = steady_problem(next.get())).empty()) return refuse(at);
    dir = std::move(next);
  }
  if (!(why = made_private(dir.get(), "cuedeck", folder)).empty()) return refuse(folder);
  return folder;
}

}  // namespace

std::optional<fs::path> private_folder(const char* runtime_dir, const fs::path& shared_temp, const char* home,
                                       std::string* why) {
  std::string ignored;
  bool runtime_usable = runtime_dir != nullptr && runtime_dir[0] == '/';
  if (runtime_usable) {
    const UniqueFd runtime = open_folder(AT_FDCWD, runtime_dir, &ignored);
    runtime_usable = runtime.valid() && private_problem(runtime.get()).empty();
  }
  const fs::path folder = runtime_usable ? fs::path(runtime_dir) / "cuedeck"
                                         : shared_temp / ("cuedeck-" + std::to_string(::geteuid()));
  const std::string problem = made_private(AT_FDCWD, folder.c_str(), folder);
  if (problem.empty()) return folder;

  std::string fallback_problem;
  const std::optional<fs::path> fallback = home_fallback(home, &fallback_problem);
  if (why) {
    // Removing it helps only when there is something to remove.
    struct stat st {};
    const std::string remedy =
        ::lstat(folder.c_str(), &st) == 0
            ? "; remove it (as its owner or root) and the next player makes it afresh with mode 0700"
            : "";
    if (fallback) {
      *why = "audio relay in " + fallback->string() + " instead of " + folder.string() + ", which " + problem + remedy;
    } else {
      *why = "no audio relay: " + folder.string() + " " + problem + remedy + "; nor in the fallback: " +
             fallback_problem + "; until then each song opens the sound device itself";
    }
  }
  return fallback;
}

}  // namespace cuedeck::player::relay
