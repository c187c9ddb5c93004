// Forwards to the drive layer's append, move and rename, which the
// interpreter's echo, move and rename use too, so both ways have the same
// effect.
#include "host/drive_file_work.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/statvfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "base/read_at.h"
#include "base/unique_fd.h"
#include "dos/dos_names.h"
#include "dos/file_operations.h"
#include "dos/folder_listing.h"

namespace cuedeck {

std::string host_target(const dos::Drive& drive, std::string_view dos_path) {
  auto location = drive.locate(dos_path);
  if (!location) return std::string(dos_path);
  if (location->entry) return location->entry->host_path().string();
  return (location->folder / dos::host_name_from_dos(location->name)).string();
}

std::string DriveFileWork::append_line(std::string_view dos_path, std::string_view text) {
  std::string error;
  if (dos::append_line(drive_, dos_path, text, &error)) return {};
  return host_target(drive_, dos_path) + ": " + error;
}

bool DriveFileWork::move_file(std::string_view dos_name, std::string_view dos_folder) {
  // The controller checks where the song is; why it did not move is not its.
  return dos::move_file(drive_, dos_name, dos_folder, nullptr);
}

bool DriveFileWork::rename_file(std::string_view dos_name, std::string_view new_name) {
  return dos::rename_file(drive_, dos_name, new_name, nullptr);
}

// Exactly this name: after one of two case twins has moved, the other
// must not pass for it. A link counts as the entry it is, wherever it
// leads: a move carries the link itself.
bool DriveFileWork::file_exists(std::string_view dos_path) {
  auto location = drive_.locate(dos_path, nullptr, dos::Drive::Match::exact_case);
  return location && location->entry && !location->entry->is_folder;
}

std::int64_t DriveFileWork::file_size(std::string_view dos_path) {
  auto location = drive_.locate(dos_path);
  struct stat info {};
  if (!location || !location->entry || ::stat(location->entry->host_path().c_str(), &info) != 0) {
    return -1;
  }
  return info.st_size;
}

namespace {

// Why a line did not reach the file at `path`, as far as a look can tell.
std::string why_not_appended(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return "the file could not be made";
  if ((info.st_mode & 0222) == 0) return "Access denied";
  struct statvfs space {};
  if (::statvfs(path.c_str(), &space) == 0 && space.f_bavail == 0) return "Disk full";
  return "the line was not appended";
}

bool ends_with_line(const std::filesystem::path& path, std::string_view text, std::int64_t size) {
  const std::string expected = std::string(text) + "\r\n";
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  const std::int64_t at = size - static_cast<std::int64_t>(expected.size());
  return fd.valid() && at >= 0 && read_at(fd.get(), static_cast<std::uint64_t>(at), expected.size()) == expected;
}

}  // namespace

std::string DriveFileWork::line_appended(std::string_view dos_path, std::string_view text,
                                         std::int64_t size_before) {
  const std::string target = host_target(drive_, dos_path);
  const std::int64_t size = file_size(dos_path);
  const std::int64_t expected = std::max<std::int64_t>(size_before, 0) + static_cast<std::int64_t>(text.size()) + 2;
  if (size == expected && ends_with_line(target, text, size)) return {};
  return target + ": " + why_not_appended(target);
}

}  // namespace cuedeck
