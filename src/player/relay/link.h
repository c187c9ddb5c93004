// The audio relay's wire format and the blocking socket I/O both ends use.
// One Unix stream connection carries one song: the player says hello with
// its PCM format, waits for its turn, sends its audio and an end mark, and
// hangs up only after the relay says the song has been heard. A player
// that hangs up earlier has stopped: the relay drops what it still holds.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "player/output/audio_sink.h"

namespace cuedeck::player::relay {

enum class Kind : std::uint32_t {
  hello = 0x4c455231,  // player: a Format; the first message
  ready,               // relay: the output is open in that format, send
  refused,             // relay: the output cannot be opened
  format,              // player: a Format; the stream changes format here
  audio,               // player: whole PCM frames
  end,                 // player: the song's last frame has been sent
  heard,               // relay: the song has been heard, all but the tail
};

struct Format {
  std::int64_t rate = 0;
  std::int32_t channels = 0;
  std::int32_t encoding = 0;
};

Format to_wire(const PcmFormat& format);
PcmFormat from_wire(const Format& format);

// Audio messages hold at most this many bytes.
inline constexpr std::uint32_t kMaxPayload = 1 << 16;

struct Message {
  Kind kind{};
  std::vector<unsigned char> payload;
};

// Gives up a wait cut short by a signal when this says so.
using GiveUp = std::function<bool()>;

// False when the peer is gone or the wait was given up.
bool send_message(int fd, Kind kind, const void* payload, std::size_t bytes, const GiveUp& give_up);
// False at the peer's hang-up, on a malformed message, or when given up.
bool receive_message(int fd, Message* message, const GiveUp& give_up);
bool receive_format(int fd, Kind expected, PcmFormat* format, const GiveUp& give_up);

// Whether the peer has hung up, even with its last data still unread.
bool peer_hung_up(int fd);
// Waits up to `timeout` for the peer to send or hang up; false on timeout.
bool wait_readable(int fd, std::chrono::milliseconds timeout);
// The user id at the other end of a connected Unix socket; -1 unknown.
uid_t peer_uid(int fd);

}  // namespace cuedeck::player::relay
