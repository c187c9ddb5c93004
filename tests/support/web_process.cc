// The server as a ChildProgram, with a pipe for its first lines.
#include "support/web_process.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace cuedeck::web::testing {
namespace {

namespace fs = std::filesystem;

// Records what it was handed, then takes a moment, as a short song would.
constexpr char kTestPlayer[] = R"(#!/bin/sh
printf '%s\n' "$1" >> "$CUEDECK_DRIVE_C/../plays.log"
sleep "${TEST_PLAYER_SECONDS:-1}"
)";

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& environment,
                           const fs::path& working_directory, const fs::path& log_file, bool capture_stdout) {
  int pipe_fds[2] = {-1, -1};
  if (capture_stdout && ::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  UniqueFd pipe_end(pipe_fds[1]);
  stdout_ = UniqueFd(pipe_fds[0]);
  const UniqueFd log = cuedeck::testing::append_to(log_file);
  cuedeck::testing::ChildStart start{
      .argv = {program}, .environment = environment, .working_directory = working_directory};
  start.stdout_fd = capture_stdout ? pipe_end.get() : log.get();
  start.stderr_fd = log.get();
  child_.emplace(start);
}

ChildProcess::~ChildProcess() { stop(); }

std::string ChildProcess::wait_for_line(const std::string& prefix, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      const auto first = line.find_first_not_of(' ');
      if (first != std::string::npos && line.compare(first, prefix.size(), prefix) == 0) return line.substr(first);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !stdout_.valid()) return {};
    pollfd item{stdout_.get(), POLLIN, 0};
    if (::poll(&item, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(stdout_.get(), buffer, sizeof buffer);
    if (n <= 0) return {};
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

int ChildProcess::stop() {
  if (child_ && child_->running()) status_ = child_->stop(std::chrono::seconds(5)).value_or(-1);
  return status_;
}

WebDrive::WebDrive() {
  fs::create_directories(upload());
  fs::create_directories(queue() / "playing");
  fs::create_directories(root_ / "player");
  std::ofstream(root_ / "player" / "mp3") << kTestPlayer;
  fs::permissions(root_ / "player" / "mp3", fs::perms::owner_all);
}

std::vector<std::string> WebDrive::names_in(const fs::path& folder) const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string WebDrive::bin(const std::string& program) {
  const char* dir = std::getenv("CUEDECK_BIN");
  if (!dir) throw std::runtime_error("CUEDECK_BIN is not set");
  return std::string(dir) + "/" + program;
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
    if (const char* value = std::getenv(name)) entries.push_back(std::string(name) + "=" + value);
  }
  // A setting given here replaces the default above.
  for (const auto& entry : extra) {
    const std::string name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(entries, [&](const std::string& e) { return e.starts_with(name); });
    entries.push_back(entry);
  }
  return entries;
}

WebServer::WebServer(const WebDrive& drive, const std::vector<std::string>& settings)
    : process_(WebDrive::bin("cuedeck-web"), drive.environment(settings), drive.work(), drive.work() / "web.log", true) {
  url_ = process_.wait_for_line("http://", std::chrono::seconds(20));
  if (url_.empty()) throw std::runtime_error("cuedeck-web printed no URL; see " + (drive.work() / "web.log").string());
  port_ = std::stoi(url_.substr(url_.rfind(':') + 1));
}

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

}  // namespace cuedeck::web::testing
