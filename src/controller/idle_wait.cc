// The idle wait: once the queue has run out, idle passes show the banner,
// poll the keyboard 30000 times (q or Q ends the service), take in uploads
// and list the queue again until songs arrive.
#include <chrono>
#include <string>

#include "controller/code_positions.h"
#include "controller/jukebox.h"
#include "controller/screens.h"
#include "lifecycle/single_precision.h"
#include "words/service_paths.h"

namespace cuedeck {
namespace {

constexpr int kPollCount = 30000;
constexpr float kPolls = kPollCount;
// The polls of one pass are spread over the pass's length, in slices of
// 10000 polls; between slices the loop waits for a key or an upload
// instead of spinning. A key typed during a wait ends it at once, so
// fewer, longer waits cost nothing in answer time and wake the service
// less often. What an idle pass costs is its three commands, each a
// process started afresh: where uploads are told as they land, an upload
// that settles ends the pass at once, and the pass can be long; else the
// pass length is what spreads the commands thin, and an upload waits at
// most one pass to be taken in.
constexpr int kPollsPerSlice = 10000;

}  // namespace

void Jukebox::idle_wait() {
  history_.append(at::kRanOutLine, history::kRanOut);
  while (!idle_pass()) {
  }
}

bool Jukebox::idle_pass() {
  screens::idle_screen(ops_);
  key_poll_loop();

  ops_.change_directory(at::kIdleToUploads, paths::kUploadFolder);
  ops_.run_command_line(at::kIdleIntake, "move *.mp3 c:\\mp3serv");
  ops_.statement_check(at::kIdleIntakeCheck);
  ops_.change_directory(at::kIdleToServiceRoot, paths::kServiceRoot);
  ops_.run_command_line(at::kIdleList, "dir /b *.mp3>playlist.txt");
  ops_.statement_check(at::kIdleListCheck);
  ops_.run_command_line(at::kIdleListEnd, "echo EMPTY>>c:\\mp3serv\\playlist.txt");
  ops_.statement_check(at::kIdleListEndCheck);

  song_name_ = select_song(at::kIdleNextSong);
  return song_name_ != "EMPTY";
}

void Jukebox::key_poll_loop() {
  const std::chrono::milliseconds start = ops_.elapsed();
  const std::chrono::milliseconds pass_length = ops_.idle_pass_length();
  float counter = 1.0f;
  ops_.statement_check(at::kPollCounterSet);
  for (;;) {
    const bool more = single_precision::less_or_equal(counter, kPolls);
    ops_.statement_check(at::kPollLoopTest);
    if (!more) break;

    const std::string key = ops_.poll_key(at::kPollKey);
    if (key == "q") terminate();
    if (key == "Q") terminate();

    const int polls_done = static_cast<int>(counter);
    if (polls_done % kPollsPerSlice == 0) {
      const auto slice_end = start + pass_length * polls_done / kPollCount;
      const std::chrono::milliseconds now = ops_.elapsed();
      // A settled upload ends the pass: its intake follows at once.
      if (now < slice_end && ops_.wait_for_key_or_upload(at::kPollWait, slice_end - now)) return;
    }
    counter = single_precision::add(counter, 1.0f);
  }
}

void Jukebox::terminate() {
  screens::credits_screen(ops_);
  history_.append(at::kTerminatedLine, history::kTerminate);
  ops_.end_operation(at::kTerminateEnd);
}

}  // namespace cuedeck
