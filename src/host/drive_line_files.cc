// Change directory, open for input, read field and close all files over
// the drive layer, with the run-time errors of each refusal.
#include "host/drive_line_files.h"

#include <array>
#include <filesystem>

#include "base/run_time_error.h"
#include "dos/dos_names.h"
#include "host/field_reader.h"
#include "host/host_file.h"

namespace cuedeck {

struct DriveLineFiles::OpenFile {
  OpenFile(int file_number, const std::filesystem::path& path, int buffer_size)
      : number(file_number),
        host_path(path),
        file(path),
        input(file, static_cast<std::size_t>(buffer_size)) {}
  int number;
  std::filesystem::path host_path;
  HostFile file;
  FieldInput input;
};

namespace {

constexpr std::size_t kNameLimit = 255;

// Only drive C: exists here; any other letter is a drive that does not.
bool names_other_drive(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' && name[0] != 'C';
}

// The device names that are not files. None of them can be read here: the
// six output devices never could, the keyboard belongs to the key poll
// alone, and the host has no serial ports.
enum class Device { kNone, kOutputOnly, kUnavailable };

Device device_named(std::string_view name) {
  constexpr std::array<std::string_view, 6> kOutputOnly = {
      "NULL:", "SCRN:", "CONS:", "LPT1:", "LPT2:", "LPT3:"};
  constexpr std::array<std::string_view, 5> kUnavailable = {
      "KYBD:", "COM1:", "COM2:", "COM3:", "COM4:"};
  std::string_view head = name.substr(0, 5);
  for (std::string_view d : kOutputOnly) {
    if (head == d) return Device::kOutputOnly;
  }
  for (std::string_view d : kUnavailable) {
    if (head == d) return Device::kUnavailable;
  }
  return Device::kNone;
}

// The host folder a DOS path names; nullopt when it names no folder.
std::optional<std::filesystem::path> find_folder(const dos::Drive& drive,
                                                 std::string_view dos_path) {
  std::optional<std::filesystem::path> found = drive.find(dos_path);
  std::error_code ignored;
  if (found && !std::filesystem::is_directory(*found, ignored)) return std::nullopt;
  return found;
}

// The folder part of a DOS file name, for telling a missing file (53) from
// a missing folder (76); empty when the name has none.
std::string_view folder_of(std::string_view name) {
  std::size_t slash = name.find_last_of("\\/");
  if (slash == std::string_view::npos) {
    return name.size() >= 2 && name[1] == ':' ? name.substr(0, 2) : "";
  }
  std::string_view folder = name.substr(0, slash);
  bool root = folder.empty() || (folder.size() == 2 && folder[1] == ':');
  return root ? name.substr(0, slash + 1) : folder;
}

// The name as the drive looks it up: cut like the prepared name but in the
// case given, so the file the commands wrote under that very name is found
// before a twin that differs only in case.
std::string lookup_name(std::string_view name) {
  return std::string(name.substr(0, kNameLimit));
}

std::optional<std::string> missing_drive(const dos::Drive& drive) {
  std::error_code ignored;
  if (std::filesystem::is_directory(drive.root(), ignored)) return std::nullopt;
  return "drive C: " + drive.root().string() + " (CUEDECK_DRIVE_C) is not a folder";
}

// What a missing folder concerns, for the operator: the host folder to
// create, under the folders that are there as the host has them and in the
// case the service names it (the capitals of the prepared name are for the
// checks only), or the drive itself when that is missing.
std::string missing_folder(const dos::Drive& drive, std::string_view dos_folder) {
  if (auto drive_missing = missing_drive(drive)) return *drive_missing;
  const auto host = drive.expected_host_path(dos_folder);
  if (!host) return std::string(dos_folder);
  return std::string(dos_folder) + ": the folder " + host->string() +
         " does not exist; create it";
}

// What an error about a DOS path concerns, for the operator: the name and
// the host path it leads to, or the drive itself when that is missing.
std::string concerning(const dos::Drive& drive, std::string_view name) {
  if (auto drive_missing = missing_drive(drive)) return *drive_missing;
  auto location = drive.locate(name);
  if (!location) return std::string(name) + " (in " + drive.root().string() + ")";
  const std::filesystem::path host =
      location->entry ? location->entry->host_path()
                      : location->folder / dos::host_name_from_dos(location->name);
  return std::string(name) + " (" + host.string() + ")";
}

}  // namespace

std::string prepared_name(std::string_view name) {
  std::string prepared(name.substr(0, kNameLimit));
  for (char& c : prepared) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return prepared;
}

DriveLineFiles::DriveLineFiles(const dos::Drive& drive) : drive_(drive) {}

DriveLineFiles::~DriveLineFiles() = default;

void DriveLineFiles::change_directory(std::string_view path) {
  const std::string name = prepared_name(path);
  if (dos::has_wildcards(name) || name.empty()) raise_run_time_error(76, name);
  if (names_other_drive(name)) raise_run_time_error(68, name);
  const std::string lookup = lookup_name(path);
  std::optional<std::filesystem::path> folder = find_folder(drive_, lookup);
  if (!folder) raise_run_time_error(76, missing_folder(drive_, lookup));
  change_working_directory(*folder);
}

void DriveLineFiles::open_for_input(std::string_view name_text, int file_number,
                                    int buffer_size) {
  const std::string name = prepared_name(name_text);
  if (name.empty() || dos::has_wildcards(name)) raise_run_time_error(64, name);
  for (const auto& open : open_files_) {
    if (open->number == file_number) raise_run_time_error(55, name);
  }
  switch (device_named(name)) {
    case Device::kOutputOnly: raise_run_time_error(54, name);
    case Device::kUnavailable: raise_run_time_error(68, name);
    case Device::kNone: break;
  }
  if (names_other_drive(name)) raise_run_time_error(68, name);
  const std::string lookup = lookup_name(name_text);
  std::optional<std::filesystem::path> path = drive_.find(lookup);
  if (!path) {
    std::string_view folder = folder_of(lookup);
    if (!folder.empty() && !find_folder(drive_, folder)) {
      raise_run_time_error(76, missing_folder(drive_, folder));
    }
    raise_run_time_error(53, concerning(drive_, name));
  }
  // The block is only linked in once the file is open and its first buffer
  // read, so a failure leaves nothing open under the number.
  auto open = std::make_unique<OpenFile>(file_number, *path,
                                         buffer_size > 0 ? buffer_size : 128);
  if (open->file.is_directory()) raise_run_time_error(75, name);
  if (!open->file.is_character_device()) open->input.fill();
  open_files_.insert(open_files_.begin(), std::move(open));
}

std::string DriveLineFiles::read_field(int file_number) {
  for (const auto& open : open_files_) {
    if (open->number != file_number) continue;
    try {
      return cuedeck::read_field(open->input);
    } catch (const RunTimeError& error) {
      // A read past the end (62) or of a field too long (15) names the file.
      if (!error.concerns().empty()) throw;
      raise_run_time_error(error.number(), open->host_path.string());
    }
  }
  raise_run_time_error(52);
}

void DriveLineFiles::close_all_files() {
  while (!open_files_.empty()) {
    std::unique_ptr<OpenFile> open = std::move(open_files_.front());
    open_files_.erase(open_files_.begin());
    open->file.close();
  }
}

}  // namespace cuedeck
