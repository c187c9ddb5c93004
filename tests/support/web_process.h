// The real programs the end-to-end tests start: cuedeck-web on a
// temporary drive and a loopback port of its own choosing, and cuedeck
// itself, headless, on the same drive. Each is stopped with SIGTERM when
// it goes out of scope.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "support/child_program.h"
#include "support/temp_folder.h"

namespace cuedeck::web::testing {

class ChildProcess {
 public:
  // stdout goes to a pipe when `capture_stdout`, else to `log_file`.
  ChildProcess(const std::string& program, const std::vector<std::string>& environment,
               const std::filesystem::path& working_directory, const std::filesystem::path& log_file,
               bool capture_stdout);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // Reads the captured stdout until a line starting with `prefix` (after
  // blanks) arrives; empty on timeout or end.
  std::string wait_for_line(const std::string& prefix, std::chrono::milliseconds timeout);
  // SIGTERM, then its exit status (or -1 if it had to be killed).
  int stop();
  pid_t pid() const { return child_ && child_->running() ? child_->pid() : -1; }

 private:
  std::optional<cuedeck::testing::ChildProgram> child_;
  UniqueFd stdout_;
  std::string pending_;
  int status_ = -1;
};

// A temporary drive C: with the service's tree and the environment both
// programs get; the songs' player is a script that records each play.
class WebDrive {
 public:
  WebDrive();
  std::filesystem::path root() const { return root_ / "drive_c"; }
  std::filesystem::path queue() const { return root() / "mp3serv"; }
  std::filesystem::path upload() const { return queue() / "upload"; }
  std::filesystem::path work() const { return root_; }
  // Every name in a folder, hidden ones included, sorted.
  std::vector<std::string> names_in(const std::filesystem::path& folder) const;
  std::vector<std::string> environment(const std::vector<std::string>& extra = {}) const;
  static std::string bin(const std::string& program);

 private:
  cuedeck::testing::TempFolder folder_{"cuedeck-web"};
  std::filesystem::path root_ = folder_.path();
};

// cuedeck-web started on the drive; `url` is where it serves.
class WebServer {
 public:
  explicit WebServer(const WebDrive& drive, const std::vector<std::string>& settings = {});
  const std::string& url() const { return url_; }
  std::string host() const { return "127.0.0.1"; }
  int port() const { return port_; }
  ChildProcess& process() { return process_; }

 private:
  ChildProcess process_;
  std::string url_;
  int port_ = 0;
};

// A one-second MPEG-1 tone from the project's fixture script.
std::string encoded_tone(const std::filesystem::path& folder, double seconds = 1);

}  // namespace cuedeck::web::testing
