// The relay folder's checks on an open descriptor: opened without following
// a link, and its owner and mode read from what was opened, so a link or
// another file put there between a look and the use is never taken for it.
#include "player/relay_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/unique_fd.h"

namespace cuedeck::player::relay {
namespace {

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

// What the folder is instead, from lstat: it could not be opened as one.
std::string what_is_there(const std::filesystem::path& folder, int open_errno) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return "cannot be opened (" + std::string(std::strerror(open_errno)) + ")";
  const char* kind = S_ISLNK(st.st_mode) ? "is a symbolic link" : S_ISDIR(st.st_mode) ? "cannot be opened" : "is not a folder";
  return std::string(kind) + ", owner " + owner_name(st.st_uid) + ", mode " + mode_text(st.st_mode);
}

// Empty when `folder` is the user's alone; else what is wrong with it.
std::string private_problem(const std::filesystem::path& folder) {
  const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return what_is_there(folder, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return "cannot be examined (" + std::string(std::strerror(errno)) + ")";
  const std::string found = "owner " + owner_name(st.st_uid) + ", mode " + mode_text(st.st_mode);
  if (st.st_uid != ::geteuid()) return "is not this user's: " + found;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "can be written by others: " + found;
  return {};
}

}  // namespace

std::optional<std::filesystem::path> private_folder(const char* runtime_dir,
                                                    const std::filesystem::path& shared_temp, std::string* why) {
  const bool runtime_usable = runtime_dir != nullptr && runtime_dir[0] == '/' && private_problem(runtime_dir).empty();
  const std::filesystem::path folder = runtime_usable ? std::filesystem::path(runtime_dir) / "cuedeck"
                                                      : shared_temp / ("cuedeck-" + std::to_string(::geteuid()));
  std::string problem;
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    problem = "cannot be made (" + std::string(std::strerror(errno)) + ")";
  } else {
    problem = private_problem(folder);
  }
  if (problem.empty()) return folder;
  if (why) {
    *why = "no audio relay: " + folder.string() + " " + problem +
           "; remove it (as its owner or root) and the next player makes it afresh with mode 0700;"
           " until then each song opens the sound device itself";
  }
  return std::nullopt;
}

}  // namespace cuedeck::player::relay
