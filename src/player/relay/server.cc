// The relay's accept loop and its handling of one player's song.
#include "player/relay/server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

#include "base/unique_fd.h"
#include "player/relay/link.h"
#include "player/relay/playout_estimate.h"

namespace cuedeck::player::relay {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

milliseconds until(Clock::time_point deadline) {
  return std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(deadline - Clock::now()));
}

class Relay {
 public:
  Relay(const DeviceOpener& open_device, const ServerTimes& times) : open_device_(open_device), times_(times) {}

  // False once the output has failed: the relay should end, and the next
  // player then opens the device itself.
  bool serve_player(int fd) {
    set_receive_timeout(fd, times_.hello);
    PcmFormat format;
    if (!receive_format(fd, Kind::hello, &format, nullptr)) return true;
    set_receive_timeout(fd, milliseconds(0));
    if (!use_format(format)) {
      send_message(fd, Kind::refused, nullptr, 0, nullptr);
      return false;
    }
    if (!send_message(fd, Kind::ready, nullptr, 0, nullptr)) return true;
    return play_song(fd);
  }

  void finish() {
    if (sink_) sink_->drain();
    sink_.reset();
  }

 private:
  static void set_receive_timeout(int fd, milliseconds timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }

  bool use_format(const PcmFormat& format) {
    if (format.rate <= 0 || format.bytes_per_frame() == 0) return false;
    std::string error;
    if (sink_ && format == format_) return true;
    if (sink_) {
      // Another format: the last song plays out first (a pause here cannot
      // be avoided), then the output restarts.
      if (!sink_->start(format, &error)) {
        sink_.reset();
        return false;
      }
    } else if (!(sink_ = open_device_(format, &error))) {
      return false;
    }
    format_ = format;
    estimate_.reset(format.rate);
    return true;
  }

  // One song from `ready` to `heard`. False when the output failed. The
  // song is taken in up to the tail ahead of the output, so that its end
  // is known while as much as the tail is still to be heard, however
  // little the output itself holds; the player is told then, and the rest
  // is played here.
  bool play_song(int fd) {
    std::deque<Message> held;  // audio and format changes, in stream order
    std::chrono::microseconds held_time{0};
    PcmFormat incoming = format_;
    bool ended = false;
    bool told = false;
    for (;;) {
      if (ended && !told && held_time + estimate_.queued_time(Clock::now()) <= times_.tail) {
        send_message(fd, Kind::heard, nullptr, 0, nullptr);
        told = true;
      }
      const bool room = held_time < times_.tail;
      if (!ended && room && (held.empty() || wait_readable(fd, milliseconds(0)))) {
        Message message;
        if (!receive_message(fd, &message, nullptr)) return drop();
        if (message.kind == Kind::end) {
          ended = true;
        } else if (message.kind == Kind::audio) {
          held_time += duration_of(message.payload.size(), incoming);
          held.push_back(std::move(message));
        } else if (message.kind == Kind::format && message.payload.size() == sizeof(Format)) {
          Format wire{};
          std::memcpy(&wire, message.payload.data(), sizeof wire);
          incoming = from_wire(wire);
          if (incoming.rate <= 0 || incoming.bytes_per_frame() == 0) return drop();
          held.push_back(std::move(message));
        } else {
          return drop();
        }
        continue;
      }
      if (!held.empty()) {
        Message message = std::move(held.front());
        held.pop_front();
        if (message.kind == Kind::format) {
          Format wire{};
          std::memcpy(&wire, message.payload.data(), sizeof wire);
          if (!use_format(from_wire(wire))) return false;
          continue;
        }
        held_time -= duration_of(message.payload.size(), format_);
        // Once told, the player may hang up: the rest of its song is heard.
        switch (play(told ? -1 : fd, message.payload)) {
          case Written::yes: break;
          case Written::player_gone: return drop();
          case Written::output_failed: return false;
        }
        continue;
      }
      if (told) return true;
      // The output alone holds more than the tail: wait for it, unless the
      // player hangs up meanwhile.
      const auto wait = std::chrono::duration_cast<milliseconds>(estimate_.queued_time(Clock::now()) - times_.tail);
      if (wait > milliseconds(0) && wait_readable(fd, wait) && peer_hung_up(fd)) return drop();
    }
  }

  static std::chrono::microseconds duration_of(size_t bytes, const PcmFormat& format) {
    const size_t frame = format.bytes_per_frame();
    if (frame == 0 || format.rate <= 0) return std::chrono::microseconds(0);
    return std::chrono::microseconds(static_cast<long long>(bytes / frame) * 1'000'000 / format.rate);
  }

  enum class Written { yes, player_gone, output_failed };

  // `fd` -1: the player is no longer watched.
  Written play(int fd, std::vector<unsigned char>& pcm) {
    // Checked before each write: a player that hung up has stopped, and
    // what it sent is not to be heard.
    if (fd >= 0 && peer_hung_up(fd)) return Written::player_gone;
    const size_t frame = format_.bytes_per_frame();
    const size_t bytes = pcm.size() / frame * frame;
    std::string error;
    const auto began = Clock::now();
    if (!sink_->play(pcm.data(), bytes, &error)) {
      sink_.reset();
      return Written::output_failed;
    }
    estimate_.wrote(static_cast<long long>(bytes / frame), began, Clock::now());
    return Written::yes;
  }

  // What the player sent and the relay still holds goes with the song.
  bool drop() {
    if (sink_) sink_->drop();
    estimate_.emptied();
    return true;
  }

  const DeviceOpener& open_device_;
  const ServerTimes& times_;
  std::unique_ptr<AudioSink> sink_;
  PcmFormat format_;
  PlayoutEstimate estimate_;
};

}  // namespace

void serve(int listener, const DeviceOpener& open_device, const ServerTimes& times) {
  Relay relay(open_device, times);
  auto idle_until = Clock::now() + times.idle;
  for (;;) {
    pollfd p{listener, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(until(idle_until).count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    UniqueFd player(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    if (!player.valid()) continue;
    // Only the relay's own user may play through it.
    if (peer_uid(player.get()) != ::geteuid()) continue;
    if (!relay.serve_player(player.get())) break;
    idle_until = Clock::now() + times.idle;
  }
  relay.finish();
}

}  // namespace cuedeck::player::relay
