// The temporary drive and the scripted test player.
#include "support/service_drive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "support/program_run.h"

namespace cuedeck::testing {
namespace {

// Every folder from `folder` up to / must let other users through.
void require_enterable_by_others(const std::filesystem::path& folder) {
  for (std::filesystem::path at = folder; !at.empty(); at = at.parent_path()) {
    struct stat info {};
    if (::stat(at.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) {
      throw std::runtime_error("other users must be able to enter " + at.string() +
                               " (the temporary folder, TMPDIR) to run the service as a user of its own");
    }
    if (at == at.parent_path()) break;
  }
}

}  // namespace

ServiceDrive::ServiceDrive() {
  std::filesystem::create_directories(upload());
  std::filesystem::create_directories(playing());
  install_stand_in_player(root_ / "player");
}

// Replaces what the file held. The folder must exist already: opening the stream does not create
// it, and the failed stream then throws.
void ServiceDrive::write(const std::filesystem::path& file,
                         const std::string& content) const {
  std::ofstream out(file, std::ios::binary);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// A file that is missing reads as an empty string, so history() and plays() give an empty list
// before anything has been logged.
std::string ServiceDrive::read(const std::filesystem::path& file) const {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> ServiceDrive::history() const {
  const std::string text = read(service() / "history.txt");
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      // The marker makes a comparison with the expected lines fail visibly: "a\r\nb" gives "a" and
      // then "UNTERMINATED:b". A lone LF does not end a line, so it stays inside the text.
      lines.push_back("UNTERMINATED:" + text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

bool ServiceDrive::ran_out_after(const std::string& song) const {
  const std::vector<std::string> lines = history();
  if (lines.empty() || !lines.back().ends_with(" Ran out of Mp3's. Waiting for more...")) return false;
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(song) != std::string::npos; });
}

std::vector<std::string> history_messages(const std::vector<std::string>& lines) {
  // [^]: any character, a CR or LF in a hostile name too.
  static const std::regex stamp(R"(^\d\d-\d\d-\d{4} \d\d:\d\d:\d\d( [^]*)$)");
  std::vector<std::string> messages;
  for (const auto& line : lines) {
    std::smatch m;
    messages.push_back(std::regex_match(line, m, stamp) ? m[1].str() : "BAD LINE:" + line);
  }
  return messages;
}

std::vector<std::string> ServiceDrive::plays_with_sizes() const {
  std::istringstream in(read(root_ / "plays.log"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> ServiceDrive::plays() const {
  std::vector<std::string> lines = plays_with_sizes();
  for (auto& line : lines) line.erase(line.rfind('|'));
  return lines;
}

std::vector<std::string> ServiceDrive::files_in(const std::filesystem::path& folder) const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory is listed in no particular order; sorting lets tests compare with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

void ServiceDrive::lay_out_as_installed(uid_t service, gid_t uploaders) {
  require_enterable_by_others(root_.parent_path());
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
    ::lchown(entry.path().c_str(), service, service);
  }
  ::chown(root_.c_str(), service, service);
  ::chmod(root_.c_str(), 0755);
  ::chown(upload().c_str(), service, uploaders);
  ::chmod(upload().c_str(), 02775);
  // Root's copies, which the service's user may run but not change.
  staged_ = root_ / "programs";
  std::filesystem::create_directory(staged_);
  ::chmod(staged_.c_str(), 0755);
  for (const char* name : {"cuedeck", "cuedeck-cmd", "mp3"}) {
    std::filesystem::copy_file(bin(name), staged_ / name);
    std::filesystem::permissions(staged_ / name, std::filesystem::perms(0755));
  }
}

std::string ServiceDrive::program(const std::string& name) const {
  return staged_.empty() ? bin(name) : (staged_ / name).string();
}

UniqueFd ServiceDrive::open_journal() const {
  return UniqueFd(::open(journal().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
}

std::string ServiceDrive::bin(const std::string& program) {
  return built_program(program);
}

std::vector<std::string> ServiceDrive::environment(bool real_player,
                                                   double player_seconds) const {
  const std::string bin_dir = staged_.empty() ? built_programs_folder().string() : staged_.string();
  const std::string player_dir = real_player ? bin_dir : (root_ / "player").string();
  std::ostringstream seconds;
  seconds << player_seconds;
  return {
      "CUEDECK_DRIVE_C=" + root().string(),
      "COMSPEC=" + program("cuedeck-cmd"),
      "PATH=" + player_dir + ":/usr/bin:/bin",
      "TERM=xterm",
      "HOME=" + root_.string(),
      "CUEDECK_SETTLE_SECONDS=0",
      "CUEDECK_AUDIO=null",
      "TEST_PLAYER_SECONDS=" + seconds.str(),
  };
}

}  // namespace cuedeck::testing
