// The server as a ChildProgram, with a pipe for its first lines.
#include "support/web_process.h"

#include "support/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace cuedeck::testing {
namespace fs = std::filesystem;

ChildProgram start_logged(const std::string& program, const std::vector<std::string>& environment,
                          const fs::path& working_directory, const fs::path& log_file, bool capture_stdout) {
  // Owns the descriptor until the ChildProgram has been constructed; the start options carry only
  // its number.
  const UniqueFd log = append_to(log_file);
  ChildStart start{.argv = {program}, .environment = environment, .working_directory = working_directory};
  start.capture_stdout = capture_stdout;
  start.stdout_fd = log.get();
  start.stderr_fd = log.get();
  start.grace_at_end = std::chrono::seconds(5);
  return ChildProgram(start);
}

PageServer start_page_server(const std::string& program, const std::vector<std::string>& environment,
                             int stderr_fd) {
  ChildStart start{.argv = {program}, .environment = environment};
  start.capture_stdout = true;
  start.stderr_fd = stderr_fd;
  ChildProgram server(start);
  const std::string prefix = "http://127.0.0.1:";
  const std::string url = server.wait_for_line(prefix, std::chrono::minutes(2));
  if (url.empty()) throw std::runtime_error(program + " printed no URL");
  // The number begins right after the prefix, and stoi stops at the first character that is no
  // digit, so "8123/" still gives 8123.
  return PageServer{std::move(server), std::stoi(url.substr(prefix.size()))};
}

WebDrive::WebDrive() {
  fs::create_directories(upload());
  fs::create_directories(queue() / "playing");
  install_stand_in_player(root_ / "player");
}

// Keeps the part of each log line before the first '|', or the whole line if there is none. Before
// the first play there may be no log, and the list is then empty.
std::vector<std::string> WebDrive::plays() const {
  std::ifstream log(root_ / "plays.log");
  std::vector<std::string> handed;
  for (std::string line; std::getline(log, line);) handed.push_back(line.substr(0, line.find('|')));
  return handed;
}

// A directory is listed in no fixed order, so the names are sorted to let tests compare whole
// lists.
std::vector<std::string> WebDrive::names_in(const fs::path& folder) const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string WebDrive::bin(const std::string& program) {
  return built_program(program);
}

std::vector<std::string> WebDrive::environment(const std::vector<std::string>& extra) const {
  std::vector<std::string> entries = {
      "CUEDECK_DRIVE_C=" + root().string(),
      "COMSPEC=" + bin("cuedeck-cmd"),
      "PATH=" + (root_ / "player").string() + ":/usr/bin:/bin",
      "HOME=" + root_.string(),
      "CUEDECK_SETTLE_SECONDS=0",
      "CUEDECK_AUDIO=null",
      "CUEDECK_WEB_LISTEN=127.0.0.1:0",
      "CUEDECK_WEB_KEEP_FREE_MB=0",
      // Songs go straight into the upload folder, where the upload path's
      // tests look for them; the fair share's own tests turn it on.
      "CUEDECK_WEB_FAIR_SHARE=off",
  };
  // Sanitizer settings reach the programs under test too.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    // A variable that is not set here is left out, not passed on as empty.
    if (const char* value = std::getenv(name)) entries.push_back(std::string(name) + "=" + value);
  }
  // A setting given here replaces the default above.
  for (const auto& entry : extra) {
    // The name keeps its '=', so that a setting replaces its exact namesake and not a longer name
    // that begins alike. Each extra entry must therefore contain one. If two extras share a name,
    // the later one wins.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(entries, [&](const std::string& e) { return e.starts_with(name); });
    entries.push_back(entry);
  }
  return entries;
}

WebServer::WebServer(const WebDrive& drive, const std::vector<std::string>& settings)
    : process_(start_logged(WebDrive::bin("cuedeck-web"), drive.environment(settings), drive.work(),
                            drive.work() / "web.log", true)) {
  // The process is a member and already running here, so a throw below still destroys it.
  url_ = process_.wait_for_line("http://", std::chrono::seconds(20));
  if (url_.empty()) throw std::runtime_error("cuedeck-web printed no URL; see " + (drive.work() / "web.log").string());
  // The last colon is the one before the port; the first belongs to "http:".
  port_ = std::stoi(url_.substr(url_.rfind(':') + 1));
}

// Encodes into a file of fixed name, reads it and removes it, so the folder ends up without it.
// Calls on the same folder must not overlap, as they would share that file.
std::string encoded_tone(const fs::path& folder, double seconds) {
  const fs::path out = folder / "tone-for-test.mp3";
  std::ostringstream command;
  command << CUEDECK_SOURCE_DIR << "/tests/fixtures/make-tone-mp3.sh " << seconds << " '" << out.string()
          << "' 440 'Test Tone' >/dev/null";
  if (std::system(command.str().c_str()) != 0) throw std::runtime_error("cannot make a tone");
  std::ifstream in(out, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  fs::remove(out);
  return bytes.str();
}

}  // namespace cuedeck::testing
