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

namespace cuedeck::testing {

// `program` started with exactly `environment` in `working_directory`, its
// standard error, and its output unless `capture_stdout` keeps that for
// wait_for_line(), appended to `log_file`; when it goes, SIGTERM and 5 s.
ChildProgram start_logged(const std::string& program, const std::vector<std::string>& environment,
                          const std::filesystem::path& working_directory, const std::filesystem::path& log_file,
                          bool capture_stdout);

// `program` (a cuedeck-web) started with exactly `environment`, its errors
// to `stderr_fd` (-1: /dev/null); returns once it has printed the URL it
// serves, on that port; throws when none comes within two
// minutes (a large library is indexed first).
struct PageServer {
  ChildProgram process;
  int port = 0;
};
PageServer start_page_server(const std::string& program, const std::vector<std::string>& environment,
                             int stderr_fd = -1);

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
  // What the stand-in player was handed, one argument per play.
  std::vector<std::string> plays() const;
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
  ChildProgram& process() { return process_; }

 private:
  ChildProgram process_;
  std::string url_;
  int port_ = 0;
};

// A one-second MPEG-1 tone from the project's fixture script.
std::string encoded_tone(const std::filesystem::path& folder, double seconds = 1);

}  // namespace cuedeck::testing
