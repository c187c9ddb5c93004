// The relay and its players in one process: a relay serving on a socket in
// a private folder, with a recording device in place of the sound card.
#include "player/relay/client.h"

#include <gtest/gtest.h>
#include <mpg123.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/unique_fd.h"

namespace cuedeck::player::relay {
namespace {

using namespace std::chrono_literals;

const PcmFormat kFormat{44100, 2, MPG123_ENC_SIGNED_16};
constexpr size_t kTenthOfASecond = 4410 * 4;

// What reached a device: bytes (each song is made of one byte value) and
// the calls around them, in order.
struct DeviceLog {
  std::mutex mutex;
  std::string events;  // one letter per chunk, lower case; D drop, E drain
  std::string bytes;
  void add(char event, const unsigned char* data = nullptr, size_t size = 0) {
    std::lock_guard lock(mutex);
    events += event;
    if (data) bytes.append(reinterpret_cast<const char*>(data), size);
  }
  std::string take_bytes() {
    std::lock_guard lock(mutex);
    return bytes;
  }
};

class RecordingDevice final : public AudioSink {
 public:
  RecordingDevice(DeviceLog& log, long fail_after) : log_(log), fail_after_(fail_after) {}
  bool start(const PcmFormat&, std::string*) override { return true; }
  bool play(const unsigned char* data, size_t bytes, std::string* error) override {
    if (fail_after_ >= 0 && static_cast<long>(played_ + bytes) > fail_after_) {
      *error = "device gone";
      return false;
    }
    played_ += bytes;
    log_.add(static_cast<char>(data[0]), data, bytes);
    // As a device does once full: it takes samples at their own pace.
    std::this_thread::sleep_for(std::chrono::microseconds(bytes * 1'000'000 / (44100 * 4)));
    return true;
  }
  void drain() override { log_.add('E'); }
  void drop() override { log_.add('D'); }

 private:
  DeviceLog& log_;
  long fail_after_;
  size_t played_ = 0;
};

class Relay : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "cuedeck-relay-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    place_ = {folder_, "relay-test"};
  }
  void TearDown() override {
    server_ = {};
    std::filesystem::remove_all(folder_);
  }

  // A relay whose device fails after `fail_after` bytes (-1 never) or cannot open at all.
  void start_server(long fail_after = -1, bool opens = true) {
    listener_ = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, place_.socket().c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener_.get(), 8), 0);
    open_device_ = [this, fail_after, opens](const PcmFormat&, std::string* error) -> std::unique_ptr<AudioSink> {
      if (!opens) {
        *error = "no device";
        return nullptr;
      }
      return std::make_unique<RecordingDevice>(device_, fail_after);
    };
    times_.tail = 20ms;
    times_.idle = 400ms;
    server_ = std::jthread([this] {
      serve(listener_.get(), open_device_, times_);
      ::unlink(place_.socket().c_str());
      server_done_ = true;
    });
  }

  ClientRequest request() {
    ClientRequest r;
    r.place = place_;
    r.may_start = false;
    r.stop_requested = [this] { return stop_.load(); };
    r.open_direct = [this](const PcmFormat&, std::string*) -> std::unique_ptr<AudioSink> {
      return std::make_unique<RecordingDevice>(direct_, -1);
    };
    return r;
  }

  // One player's song of `tenths` tenths of a second, every byte `tag`.
  void play_song(char tag, int tenths, int hang_up_after = -1) {
    const ClientRequest r = request();
    auto sink = open_relay_sink(r, kFormat);
    ASSERT_NE(sink, nullptr);
    const std::vector<unsigned char> block(kTenthOfASecond, static_cast<unsigned char>(tag));
    std::string error;
    for (int i = 0; i < tenths; ++i) {
      if (i == hang_up_after) return sink->drop();
      ASSERT_TRUE(sink->play(block.data(), block.size(), &error)) << error;
    }
    sink->drain();
  }

  std::filesystem::path folder_;
  Place place_;
  UniqueFd listener_;
  DeviceLog device_;
  DeviceLog direct_;
  DeviceOpener open_device_;
  ServerTimes times_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> server_done_{false};
  std::jthread server_;
};

std::string squeeze(const std::string& bytes) {
  std::string runs;
  for (char c : bytes) {
    if (runs.empty() || runs.back() != c) runs += c;
  }
  return runs;
}

TEST_F(Relay, TwoPlayersAtOnceAreHeardOneAfterTheOther) {
  start_server();
  std::jthread a([this] { play_song('a', 3); });
  std::jthread b([this] { play_song('b', 3); });
  a.join();
  b.join();
  const std::string bytes = device_.take_bytes();
  EXPECT_EQ(bytes.size(), 6 * kTenthOfASecond);
  const std::string order = squeeze(bytes);
  EXPECT_TRUE(order == "ab" || order == "ba") << order;
}

TEST_F(Relay, APlayerThatHangsUpMidSongIsDroppedAndTheNextPlaysWhole) {
  start_server();
  play_song('a', 10, 2);
  play_song('b', 2);
  {
    std::lock_guard lock(device_.mutex);
    // Some of a, the drop, then b whole.
    EXPECT_EQ(squeeze(device_.events), "aDb") << device_.events;
  }
  const std::string bytes = device_.take_bytes();
  EXPECT_LT(bytes.find('b'), bytes.size());
  EXPECT_EQ(bytes.size() - bytes.find('b'), 2 * kTenthOfASecond);
  EXPECT_LT(bytes.find('b'), 10 * kTenthOfASecond);
}

TEST_F(Relay, DeviceFailingMidSongSendsTheRestToThePlayersOwnDevice) {
  start_server(static_cast<long>(3 * kTenthOfASecond));
  play_song('a', 8);
  // The relay played what it could, and ended; the player went on by itself
  // and played out what it had left.
  const std::string relayed = device_.take_bytes();
  const std::string direct = direct_.take_bytes();
  EXPECT_EQ(relayed.size(), 3 * kTenthOfASecond);
  EXPECT_GT(direct.size(), 0u);
  EXPECT_LE(relayed.size() + direct.size(), 8 * kTenthOfASecond);
  EXPECT_EQ(squeeze(direct), "a");
  server_.join();
  EXPECT_TRUE(server_done_);
  // With no relay left, the next player is told at once to open the device itself.
  EXPECT_EQ(open_relay_sink(request(), kFormat), nullptr);
}

TEST_F(Relay, NoDeviceForTheRelayMeansNoRelay) {
  start_server(-1, false);
  EXPECT_EQ(open_relay_sink(request(), kFormat), nullptr);
}

TEST_F(Relay, EndsByItselfWhenIdle) {
  start_server();
  play_song('a', 1);
  server_.join();
  EXPECT_TRUE(server_done_);
  EXPECT_FALSE(std::filesystem::exists(place_.socket()));
  std::lock_guard lock(device_.mutex);
  EXPECT_EQ(device_.events.back(), 'E') << "what it held is played out before it ends";
}

TEST(RelayPlace, NamesDifferWithEveryPart) {
  EXPECT_EQ(relay_name({"", "/drive"}), relay_name({"", "/drive"}));
  EXPECT_NE(relay_name({"", "/drive"}), relay_name({"pulse", "/drive"}));
  EXPECT_NE(relay_name({"ab", "c"}), relay_name({"a", "bc"}));
  EXPECT_NE(relay_name({"", "/drive", "PULSE_SERVER=unix:/a"}), relay_name({"", "/drive", "PULSE_SERVER=unix:/b"}));
}

}  // namespace
}  // namespace cuedeck::player::relay
