// Reads a secret from the unit's credentials directory or a fallback file,
// checking the opened file itself (not its name), so that what is checked is
// what is read.
#include "base/credential.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/environment.h"
#include "base/passwd.h"
#include "base/unique_fd.h"

namespace cuedeck {
namespace {

namespace fs = std::filesystem;

// The owner's bits are the owner's business; the group may read (the
// service's group is how its user gets the file); nothing else.
constexpr mode_t kForbiddenBits = S_IWGRP | S_IXGRP | S_IRWXO;

std::string octal_mode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Why the opened file is not to be trusted, or empty when it is.
std::string distrust(const struct stat& info) {
  if (!S_ISREG(info.st_mode)) return "it is not a regular file";
  if ((info.st_mode & kForbiddenBits) != 0) {
    return "its mode " + octal_mode(info.st_mode) +
           " lets other users read or change it; make it 0600 or 0640 (chmod 0640)";
  }
  if (info.st_uid != 0 && info.st_uid != ::geteuid()) {
    return "it belongs to " + user_name(info.st_uid) + ", who could read it; make it root's or " +
           user_name(::geteuid()) + "'s";
  }
  if (static_cast<std::size_t>(info.st_size) > kLargestCredential) {
    return "it is larger than " + std::to_string(kLargestCredential) + " bytes";
  }
  return {};
}

std::string without_final_line_end(std::string text) {
  if (text.ends_with('\n')) text.pop_back();
  if (text.ends_with('\r')) text.pop_back();
  return text;
}

// `path` opened and checked; not valid, with *error set when it cannot be
// had, or with *error empty when the file does not exist and
// `missing_is_error` is false.
UniqueFd open_secret_file(const fs::path& path, bool missing_is_error, std::string* error) {
  error->clear();
  // Without waiting: a pipe put in the file's place must not hold the start.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) {
    if (errno != ENOENT || missing_is_error) *error = path.string() + ": " + std::strerror(errno);
    return fd;
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    *error = path.string() + ": " + std::strerror(errno);
    return UniqueFd();
  }
  if (const std::string why = distrust(info); !why.empty()) {
    *error = path.string() + " is not used: " + why;
    return UniqueFd();
  }
  return fd;
}

// The secret in `path`, as open_secret_file() opens it.
std::optional<std::string> read_secret_file(const fs::path& path, bool missing_is_error, std::string* error) {
  const UniqueFd fd = open_secret_file(path, missing_is_error, error);
  if (!fd.valid()) return std::nullopt;
  // One byte more than the largest, so that a file grown since the check
  // is still caught.
  std::string text(kLargestCredential + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t read = ::read(fd.get(), text.data() + got, text.size() - got);
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) {
      *error = path.string() + ": " + std::strerror(errno);
      return std::nullopt;
    }
    if (read == 0) break;
    got += static_cast<std::size_t>(read);
  }
  if (got > kLargestCredential) {
    *error = path.string() + " is not used: it is larger than " + std::to_string(kLargestCredential) + " bytes";
    return std::nullopt;
  }
  text.resize(got);
  return without_final_line_end(std::move(text));
}

bool is_plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

std::optional<std::string> read_credential(const char* const* environment, std::string_view name,
                                           const fs::path& fallback_file, std::string* error) {
  error->clear();
  if (!is_plain_name(name)) {
    *error = "'" + std::string(name) + "' is no credential name";
    return std::nullopt;
  }
  const auto directory = environment_value(environment, "CREDENTIALS_DIRECTORY");
  if (directory && !directory->empty()) {
    auto secret = read_secret_file(fs::path(*directory) / name, false, error);
    if (!error->empty()) return std::nullopt;
    if (secret) {
      if (!fallback_file.empty() && !open_secret_file(fallback_file, false, error).valid() && !error->empty()) {
        return std::nullopt;
      }
      return secret;
    }
  }
  if (fallback_file.empty()) return std::nullopt;
  return read_secret_file(fallback_file, true, error);
}

}  // namespace cuedeck
