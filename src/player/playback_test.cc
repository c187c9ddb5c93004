// The playback loop against a scripted source and recording sinks: draining
// at the end, prompt stops, format changes, and an output that fails midway.
#include "player/playback.h"

#include <gtest/gtest.h>
#include <mpg123.h>

#include <deque>
#include <sstream>
#include <vector>

namespace cuedeck::player {
namespace {

// The two formats differ in both rate and channels, with four bytes a frame here and two in
// kMono22k, so a mix-up shows in the byte counts and in the seconds.
const PcmFormat kCd{44100, 2, MPG123_ENC_SIGNED_16};
const PcmFormat kMono22k{22050, 1, MPG123_ENC_SIGNED_16};

class FakePacer final : public Pacer {
 public:
  TimePoint now() override { return current; }
  void sleep_until(TimePoint when) override { current = std::max(current, when); }
  // Starts at the clock's epoch, so time_since_epoch() later gives the total time slept.
  TimePoint current{};
};

// Gives `frames` PCM frames per step, with format changes where scripted.
class ScriptedSource final : public PcmSource {
 public:
  struct Item { PcmFormat format; int blocks; };
  // Needs at least one item. The first format is set here because play_stream() asks for format()
  // before its first next().
  ScriptedSource(std::vector<Item> items, Step last) : items_(items.begin(), items.end()), last_(last) {
    format_ = items_.front().format;
  }
  Step next(const unsigned char** data, size_t* bytes) override {
    // A used-up item is removed, and if another follows, its format is announced in a step of its
    // own without data. The item's first block comes with the next call. After the last item the
    // loop ends and `last_` is given.
    while (!items_.empty() && items_.front().blocks == 0) {
      items_.pop_front();
      if (!items_.empty()) {
        format_ = items_.front().format;
        return Step::new_format;
      }
    }
    if (items_.empty()) return last_;
    --items_.front().blocks;
    // The buffer is reused, so the pointer handed out is good only until the next call, as
    // PcmSource promises.
    buffer_.assign(kFrames * format_.bytes_per_frame(), 0);
    *data = buffer_.data();
    *bytes = buffer_.size();
    return Step::audio;
  }
  PcmFormat format() const override { return format_; }
  std::string error_text() const override { return "broken frame"; }
  static constexpr size_t kFrames = 1152;

 private:
  std::deque<Item> items_;
  Step last_;
  PcmFormat format_;
  std::vector<unsigned char> buffer_;
};

// Kept apart from the sink because play_stream() may replace a failed sink and so destroy it,
// while the tests read the log afterwards.
struct SinkLog {
  std::vector<std::string> calls;
  long long bytes = 0;
};

class RecordingSink final : public AudioSink {
 public:
  // The count falls by one with each successful play. 40 lets 40 blocks through and fails the
  // 41st, while the default of -1 only moves further from zero and so does not fail.
  RecordingSink(SinkLog& log, int fail_after_plays = -1) : log_(log), fail_after_(fail_after_plays) {}
  bool start(const PcmFormat& format, std::string*) override {
    log_.calls.push_back("start " + std::to_string(format.rate));
    return true;
  }
  bool play(const unsigned char*, size_t bytes, std::string* error) override {
    // The count stays at zero, so once the output has failed, every later play fails as well.
    if (fail_after_ == 0) {
      *error = "device unplugged";
      return false;
    }
    --fail_after_;
    log_.bytes += static_cast<long long>(bytes);
    return true;
  }
  void drain() override { log_.calls.push_back("drain"); }
  void drop() override { log_.calls.push_back("drop"); }

 private:
  SinkLog& log_;
  int fail_after_;
};

// The order of members matters: `progress` refers to `screen`, and `sink` writes to `log`, so each
// is declared after what it uses and destroyed before it.
struct Harness {
  FakePacer pacer;
  std::ostringstream screen, notices;
  ProgressDisplay progress{screen, false};
  SinkLog log;
  std::unique_ptr<AudioSink> sink;
  int polls_before_stop = -1;
  bool stopped = false;  // from then on every poll says stop

  PlaybackResult run(PcmSource& source) {
    // The count is compared before it is lowered: with 5, the first five polls say no and the
    // sixth says stop. The default of -1 is already past zero, so the count alone does not stop
    // the loop.
    Playback playback{source, sink, pacer, progress, notices, 10.0,
                      [this] { return stopped || polls_before_stop-- == 0; }};
    return play_stream(playback);
  }
};

// No "start" is logged because the loop expects a sink already started in the source's format.
TEST(PlayStream, PlaysEverythingThenDrains) {
  ScriptedSource source({{kCd, 100}}, PcmSource::Step::end);
  Harness h;
  h.sink = std::make_unique<RecordingSink>(h.log);
  const PlaybackResult result = h.run(source);
  EXPECT_EQ(result.end, PlaybackResult::End::finished);
  EXPECT_EQ(h.log.bytes, 100 * 1152 * 4);
  EXPECT_EQ(h.log.calls, (std::vector<std::string>{"drain"}));
  EXPECT_DOUBLE_EQ(result.seconds, 100 * 1152 / 44100.0);
}

// The loop polls once before each block, so five polls that say no let exactly five blocks
// through.
TEST(PlayStream, StopDropsTheQueuedSoundWithoutDraining) {
  ScriptedSource source({{kCd, 1000}}, PcmSource::Step::end);
  Harness h;
  h.sink = std::make_unique<RecordingSink>(h.log);
  h.polls_before_stop = 5;
  const PlaybackResult result = h.run(source);
  EXPECT_EQ(result.end, PlaybackResult::End::stopped);
  EXPECT_EQ(h.log.bytes, 5 * 1152 * 4);
  EXPECT_EQ(h.log.calls, (std::vector<std::string>{"drop"}));
}

// As the reader does when a stop cuts short its wait for more of a file
// that is still being written: the stop arrives with the end of the data.
class StoppedAtTheEnd final : public PcmSource {
 public:
  // `stopped` refers to the harness's own flag, so the poll that play_stream() makes after next()
  // already sees the change.
  StoppedAtTheEnd(PcmSource& inner, bool& stopped) : inner_(inner), stopped_(stopped) {}
  Step next(const unsigned char** data, size_t* bytes) override {
    const Step step = inner_.next(data, bytes);
    if (step == Step::end) stopped_ = true;
    return step;
  }
  PcmFormat format() const override { return inner_.format(); }
  std::string error_text() const override { return inner_.error_text(); }

 private:
  PcmSource& inner_;
  bool& stopped_;
};

// The poll at the top of the loop still said no before this step. Only the second poll, after the
// end was reported, can turn the drain into a drop.
TEST(PlayStream, StopAtTheEndOfTheDataDropsInsteadOfDraining) {
  ScriptedSource data({{kCd, 10}}, PcmSource::Step::end);
  Harness h;
  StoppedAtTheEnd source(data, h.stopped);
  h.sink = std::make_unique<RecordingSink>(h.log);
  const PlaybackResult result = h.run(source);
  EXPECT_EQ(result.end, PlaybackResult::End::stopped);
  EXPECT_EQ(h.log.calls, (std::vector<std::string>{"drop"}));
}

TEST(PlayStream, FormatChangeRestartsTheOutputAndTimeAddsUp) {
  ScriptedSource source({{kCd, 10}, {kMono22k, 10}}, PcmSource::Step::end);
  Harness h;
  h.sink = std::make_unique<RecordingSink>(h.log);
  const PlaybackResult result = h.run(source);
  EXPECT_EQ(h.log.calls, (std::vector<std::string>{"start 22050", "drain"}));
  EXPECT_DOUBLE_EQ(result.seconds, 10 * 1152 / 44100.0 + 10 * 1152 / 22050.0);
}

// The 41st block fails, and the loop gives the same block to the silent sink, so no audio is lost
// from the count. 60 blocks then pass on the clock, about 1.567 s, while the result covers all
// 100.
TEST(PlayStream, FailedOutputContinuesSilentlyInRealTime) {
  ScriptedSource source({{kCd, 100}}, PcmSource::Step::end);
  Harness h;
  h.sink = std::make_unique<RecordingSink>(h.log, /*fail_after_plays=*/40);
  const PlaybackResult result = h.run(source);
  EXPECT_EQ(result.end, PlaybackResult::End::finished);
  EXPECT_EQ(h.log.bytes, 40 * 1152 * 4);
  EXPECT_EQ(h.notices.str(), "mp3: continuing silently: audio output failed (device unplugged)\n");
  // The 60 blocks left, failed one included, took their time on the clock.
  EXPECT_NEAR(std::chrono::duration<double>(h.pacer.current.time_since_epoch()).count(), 60 * 1152 / 44100.0, 1e-6);
  EXPECT_DOUBLE_EQ(result.seconds, 100 * 1152 / 44100.0);
}

// The three good blocks are still played out: an error in the source drains the sink like a normal
// end, and only the result differs.
TEST(PlayStream, DecodeErrorEndsAfterWhatWasPlayed) {
  ScriptedSource source({{kCd, 3}}, PcmSource::Step::error);
  Harness h;
  h.sink = std::make_unique<RecordingSink>(h.log);
  const PlaybackResult result = h.run(source);
  EXPECT_EQ(result.end, PlaybackResult::End::decode_error);
  EXPECT_EQ(result.problem, "broken frame");
  EXPECT_EQ(h.log.calls, (std::vector<std::string>{"drain"}));
}

}  // namespace
}  // namespace cuedeck::player
