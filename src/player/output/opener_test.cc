// Output fallback: which modules are tried, in which order, and what the
// player is left with when they fail.
#include "player/output/opener.h"

#include <gtest/gtest.h>
#include <mpg123.h>

#include <vector>

namespace cuedeck::player {
namespace {

// Stereo 16-bit samples make 4 bytes a frame, and 44100 frames make one second.
const PcmFormat kFormat{44100, 2, MPG123_ENC_SIGNED_16};

// A clock that moves only when someone sleeps on it, so the tests finish at once and can check
// durations exactly.
class FakePacer final : public Pacer {
 public:
  TimePoint now() override { return current; }
  void sleep_until(TimePoint when) override {
    ++sleeps;
    // A deadline already past leaves the time alone, as a real clock would; time never runs
    // backwards.
    current = std::max(current, when);
  }
  TimePoint current{};
  int sleeps = 0;
};

// Stands in for the machine's modules and relay, and records each request in order. Until a test
// sets works, no module opens, because each recorded name holds a colon and so cannot equal the
// unset string.
struct RecordingOpener {
  std::vector<std::string> tried;
  std::string works;  // "module:device" that opens, else none
  std::vector<std::string> installed = {"alsa", "pulse", "dummy"};
  bool relay_answers = false;
  std::vector<std::string> relay_asked;  // describe() of each choice the relay was asked for
  // The lambdas capture this, so the recorder must outlive the OutputModules it returns. It also
  // means that fields are read at call time and that the test can inspect the lists afterwards.
  OutputModules opener() {
    return {[this](const std::string& module, const std::string& device, const PcmFormat&, std::string* error)
               -> std::unique_ptr<AudioSink> {
      // Recorded before the answer is decided, so failed attempts show up in the list too.
      tried.push_back(module + ":" + device);
      // A DiscardSink plays the part of the opened device. Its type tells it apart from the
      // PacedSilenceSink of the fallback.
      if (tried.back() == works) return std::make_unique<DiscardSink>();
      *error = "no such device";
      return nullptr;
    }, [this] { return installed; },
    [this](const OutputChoice& choice, const PcmFormat&) -> std::unique_ptr<AudioSink> {
      relay_asked.push_back(describe(choice));
      if (relay_answers) return std::make_unique<DiscardSink>();
      return nullptr;
    }};
  }
};

TEST(OpenOutput, AutomaticTakesTheFirstModuleThatOpens) {
  FakePacer pacer;
  RecordingOpener modules;
  modules.works = "alsa:";
  const OpenedOutput out = open_output(parse_output_choice(std::nullopt), kFormat, modules.opener(), pacer);
  // The relay declines by default, so the search reaches the modules. It stops at alsa, and jack
  // and oss are not tried.
  EXPECT_EQ(modules.tried, (std::vector<std::string>{"pulse:", "alsa:"}));
  EXPECT_NE(dynamic_cast<DiscardSink*>(out.sink.get()), nullptr);
  EXPECT_EQ(out.notice, "");
}

TEST(OpenOutput, NoDeviceAnywherePlaysSilentlyInRealTime) {
  FakePacer pacer;
  RecordingOpener modules;
  OpenedOutput out = open_output(parse_output_choice(""), kFormat, modules.opener(), pacer);
  EXPECT_EQ(modules.tried, (std::vector<std::string>{"pulse:", "alsa:", "jack:", "oss:"}));
  EXPECT_EQ(out.notice, "playing silently: no audio device (tried pulse, alsa, jack, oss)");
  ASSERT_NE(out.sink, nullptr);

  // One second of frames takes one second of the pacer's time.
  const Pacer::TimePoint before = pacer.current;
  // 44100 frames of 4 bytes, 176400 bytes in all, handed over in a single call.
  std::vector<unsigned char> second(44100 * kFormat.bytes_per_frame());
  std::string error;
  ASSERT_TRUE(out.sink->play(second.data(), second.size(), &error));
  EXPECT_EQ(pacer.current - before, std::chrono::seconds(1));
}

// Fed frame by frame, silence sleeps about once a second, not once a
// frame, never runs far ahead, and a song still lasts its length.
TEST(PacedSilence, FrameByFrameSleepsSeldomAndDrainsToTheSongsLength) {
  FakePacer pacer;
  PacedSilenceSink sink(pacer);
  std::string error;
  ASSERT_TRUE(sink.start(kFormat, &error));
  const Pacer::TimePoint origin = pacer.current;
  constexpr int kFrames = 1152;  // one MPEG frame's samples
  std::vector<unsigned char> frame(kFrames * kFormat.bytes_per_frame());
  constexpr int kCount = 383;  // ten seconds
  for (int i = 1; i <= kCount; ++i) {
    ASSERT_TRUE(sink.play(frame.data(), frame.size(), &error));
    const auto given = std::chrono::duration<double>(static_cast<double>(i) * kFrames / 44100);
    // How much audio has been handed over beyond the time that has passed on the fake clock.
    const auto ahead = given - (pacer.current - origin);
    // One MPEG frame lasts 1152 / 44100 s, about 26.1 ms. The extra 27 ms therefore allows the
    // sink to be 900 ms ahead plus the frame just given.
    EXPECT_LE(ahead, std::chrono::milliseconds(900) + std::chrono::milliseconds(27)) << i;
    // A negative value would mean that the sink slept past the end of the audio it was given,
    // which would be heard as a gap on a real device.
    EXPECT_GE(ahead.count(), 0.0) << i;
  }
  // 383 calls cover about 10.005 s, so sleeping roughly once a second gives around ten sleeps. The
  // bounds leave room for a different stride but rule out a sleep for each frame.
  EXPECT_LE(pacer.sleeps, 12);
  EXPECT_GE(pacer.sleeps, 5);
  sink.drain();
  const auto length = std::chrono::duration<double>(static_cast<double>(kCount) * kFrames / 44100);
  // drain has to wait out the lead that play left open. The tolerance of a microsecond covers
  // rounding between seconds in double and whole clock ticks.
  EXPECT_NEAR(std::chrono::duration<double>(pacer.current - origin).count(), length.count(), 1e-6);
}

TEST(OpenOutput, NoDeviceModulesInstalledSaysSo) {
  FakePacer pacer;
  RecordingOpener modules;
  // openal is installed but is not among the automatic modules, so it does not prevent this
  // notice.
  modules.installed = {"dummy", "openal"};
  const OpenedOutput out = open_output(parse_output_choice(""), kFormat, modules.opener(), pacer);
  EXPECT_EQ(out.notice, "playing silently: no audio output modules (Debian package mpg123)");
  EXPECT_NE(dynamic_cast<PacedSilenceSink*>(out.sink.get()), nullptr);
}

TEST(OpenOutput, NamedModuleIsTheOnlyOneTried) {
  FakePacer pacer;
  RecordingOpener modules;
  const OpenedOutput out = open_output(parse_output_choice("alsa:hw:7"), kFormat, modules.opener(), pacer);
  // The split at the first colon and the recorder's join cancel out, so the full "alsa:hw:7" comes
  // back.
  EXPECT_EQ(modules.tried, (std::vector<std::string>{"alsa:hw:7"}));
  EXPECT_EQ(out.notice, "playing silently: cannot open alsa:hw:7 (no such device)");
  EXPECT_NE(dynamic_cast<PacedSilenceSink*>(out.sink.get()), nullptr);
}

TEST(OpenOutput, UnwritableFileIsAnErrorNotSilence) {
  FakePacer pacer;
  RecordingOpener modules;
  const OpenedOutput out = open_output(parse_output_choice("wav:/no/such/dir/x.wav"), kFormat, modules.opener(), pacer);
  EXPECT_EQ(out.sink, nullptr);
  // The text in brackets is the reason the opener wrote into its error argument, carried through
  // unchanged.
  EXPECT_EQ(out.error, "cannot write wav file /no/such/dir/x.wav (no such device)");
}

TEST(OpenOutput, ChoicesThatNeedNoModule) {
  struct Case { const char* value; bool paced; const char* notice_start; };
  const Case cases[] = {
      {"silent", true, ""},
      {"null", false, ""},
      {"wav", true, "playing silently: CUEDECK_AUDIO=wav needs a file name"},
  };
  for (const Case& c : cases) {
    FakePacer pacer;
    RecordingOpener modules;
    const OpenedOutput out = open_output(parse_output_choice(c.value), kFormat, modules.opener(), pacer);
    EXPECT_TRUE(modules.tried.empty()) << c.value;
    EXPECT_EQ(dynamic_cast<PacedSilenceSink*>(out.sink.get()) != nullptr, c.paced) << c.value;
    // rfind with position 0 can match only at the start, which makes this a prefix check; the rest
    // of the notice may change freely.
    EXPECT_EQ(out.notice.rfind(c.notice_start, 0), 0u) << out.notice;
  }
}

// Device outputs go through the relay when it answers and to the device
// itself when it does not; files, silence, discarding and a bad value never
// involve it.
TEST(OpenOutput, RelayIsTriedForDeviceOutputsOnly) {
  // relay_asked holds the describe() texts, which is why the automatic choice appears as "the
  // default audio device", while tried holds "module:device" pairs.
  struct Case {
    const char* value;
    bool relay_answers;
    std::vector<std::string> relay_asked;
    std::vector<std::string> tried;
  };
  const Case cases[] = {
      {"", true, {"the default audio device"}, {}},
      {"", false, {"the default audio device"}, {"pulse:", "alsa:"}},
      {"alsa:hw:7", true, {"alsa:hw:7"}, {}},
      {"alsa:hw:7", false, {"alsa:hw:7"}, {"alsa:hw:7"}},
      {"wav:/tmp/x.wav", true, {}, {"wav:/tmp/x.wav"}},
      {"silent", true, {}, {}},
      {"null", true, {}, {}},
      {"Not A Module", true, {}, {}},
  };
  for (const Case& c : cases) {
    FakePacer pacer;
    RecordingOpener modules;
    // Only alsa on its default device opens. An automatic choice the relay declines therefore
    // stops at the second module, while "alsa:hw:7" fails after its one attempt.
    modules.works = "alsa:";
    modules.relay_answers = c.relay_answers;
    // The returned output is dropped at once; only the recorded calls matter here.
    open_output(parse_output_choice(c.value), kFormat, modules.opener(), pacer);
    EXPECT_EQ(modules.relay_asked, c.relay_asked) << c.value;
    EXPECT_EQ(modules.tried, c.tried) << c.value;
  }
}

}  // namespace
}  // namespace cuedeck::player
