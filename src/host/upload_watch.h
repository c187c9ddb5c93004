// The upload watch on Linux: inotify on the upload folder tells the idle
// pass of every song closed or moved in there, and the pass ends once
// the settle rule (dos/settle_rule.h) would take it. Without inotify (a
// file system that has none, a folder missing at start, or switched off)
// the idle pass keeps its own short timer.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include "base/unique_fd.h"
#include "console/keyboard.h"
#include "ports/upload_watch.h"

namespace cuedeck {

// An idle pass where only its own intake finds uploads: a loop spinning as
// fast as the machine allows would hold a CPU, and an upload waits at most
// this long.
inline constexpr std::chrono::milliseconds kTimedIdlePass{1250};
// Where uploads are told: the pass's three commands once a minute.
inline constexpr std::chrono::milliseconds kToldIdlePass{60'000};

struct UploadWatchOptions {
  std::filesystem::path folder;  // the upload folder on the host
  std::chrono::seconds settle_time{0};
  bool use_inotify = true;
  std::chrono::milliseconds told_pass_length = kToldIdlePass;
};

class InotifyUploadWatch final : public UploadWatch {
 public:
  InotifyUploadWatch(Keyboard& keys, UploadWatchOptions options);

  bool watching() const { return inotify_.valid(); }

  std::chrono::milliseconds idle_pass_length() override;
  bool wait_for_key_or_upload(std::chrono::milliseconds timeout) override;
  void let_landing_uploads_settle() override;

 private:
  using Clock = std::chrono::steady_clock;
  void take_events();
  void landed(const char* name);
  void stop_watching();
  bool take_due(Clock::time_point now);
  Clock::time_point next_wake(Clock::time_point until) const;

  Keyboard& keys_;
  UploadWatchOptions options_;
  UniqueFd inotify_;
  // When the earliest upload told and not yet taken will have been left
  // alone for the settle moment; and, for one that no lease can judge,
  // when its whole settle time is up.
  std::optional<Clock::time_point> moment_up_;
  std::optional<Clock::time_point> settle_time_up_;
};

}  // namespace cuedeck
