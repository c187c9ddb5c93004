// A private PulseAudio server with a null sink, no sound card needed, in a
// runtime folder of its own, and a recorder on the sink's monitor: what the
// recording holds is what a listener at that server would have heard.
// Ending it ends the recorder, the server and any audio relay that players
// started in its folder (or in a folder it was told to watch), and removes
// its folder.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_program.h"
#include "support/temp_folder.h"

namespace cuedeck::testing {

// A started program (standard input and error on /dev/null), ended
// (SIGTERM, then SIGKILL) and reaped with its owner.
class Program {
 public:
  Program() = default;
  Program(const std::vector<std::string>& argv, const std::vector<std::string>& environment, int stdout_fd = -1);
  ~Program();
  Program(Program&& other) noexcept = default;
  Program& operator=(Program&& other) noexcept;
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t pid() const { return child_ && child_->running() ? child_->pid() : -1; }
  // The exit status (128 + signal when killed), -1 when still running at the timeout.
  int wait(std::chrono::milliseconds timeout);
  void signal(int signal_number) const;
  void end();

 private:
  std::optional<ChildProgram> child_;
};

class SoundServer {
 public:
  SoundServer();
  ~SoundServer();
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  // Empty when the server answers; else why not.
  const std::string& problem() const { return problem_; }
  // What a player needs in its environment to play there.
  std::vector<std::string> client_environment() const;
  // The players' XDG_RUNTIME_DIR, the server's own folder (mode 0700).
  const std::filesystem::path& runtime_folder() const { return root_; }

  void start_recording();
  // Frames recorded so far, while recording.
  long recorded_frames();
  // The recording, 16-bit stereo at 44.1 kHz.
  std::string stop_recording();
  // When the recorder delivered the frame with this index of the last
  // recording (the time of the read that brought it).
  std::chrono::steady_clock::time_point arrival_of(long frame);

  // The audio relays running for this server's players, by pid: those
  // listening in runtime_folder()/cuedeck and in each watched folder.
  std::vector<pid_t> relay_pids() const;
  void end_relays();
  // Where else players of this server may have put a relay (a fallback
  // relay folder); it must outlive the server.
  void watch_relay_folder(const std::filesystem::path& folder) { relay_folders_.push_back(folder); }

 private:
  // First, so that it goes last, after every program that used it.
  TempFolder folder_{"cuedeck-sound"};
  std::filesystem::path root_ = folder_.path();  // mode 0700, as a runtime folder must be
  std::vector<std::filesystem::path> relay_folders_;
  std::string problem_;
  Program server_;
  Program recorder_;
  int recording_fd_ = -1;
  std::jthread reader_;
  std::mutex mutex_;
  std::string recording_;
  std::vector<std::pair<std::chrono::steady_clock::time_point, long>> arrivals_;  // time, frames up to then
};

}  // namespace cuedeck::testing
