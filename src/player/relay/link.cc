// Framing of relay messages over a Unix stream socket.
#include "player/relay/link.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cuedeck::player::relay {
namespace {

// Goes ahead of each payload. Both fields travel as raw memory in the machine's own byte order,
// which works because a Unix socket joins two processes on one host.
struct Header {
  std::uint32_t kind;
  std::uint32_t bytes;
};

bool send_all(int fd, const unsigned char* data, std::size_t bytes, const GiveUp& give_up) {
  while (bytes > 0) {
    // MSG_NOSIGNAL turns a write to a departed peer into an EPIPE error, so it ends in false here
    // and not in a SIGPIPE.
    const ssize_t sent = ::send(fd, data, bytes, MSG_NOSIGNAL);
    if (sent < 0) {
      // A signal alone does not end the wait: the call is repeated unless give_up is set and
      // returns true. With an empty give_up it is repeated after each interruption.
      if (errno == EINTR && !(give_up && give_up())) continue;
      return false;
    }
    data += sent;
    bytes -= static_cast<std::size_t>(sent);
  }
  return true;
}

bool receive_all(int fd, unsigned char* data, std::size_t bytes, const GiveUp& give_up) {
  while (bytes > 0) {
    const ssize_t got = ::recv(fd, data, bytes, 0);
    // Zero means the peer closed its end, even halfway through a message. A request for zero bytes
    // never gets here, so a message without payload does not wait for more data.
    if (got == 0) return false;
    if (got < 0) {
      if (errno == EINTR && !(give_up && give_up())) continue;
      return false;
    }
    data += got;
    bytes -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

Format to_wire(const PcmFormat& format) {
  return Format{format.rate, format.channels, format.encoding};
}

PcmFormat from_wire(const Format& format) {
  PcmFormat out;
  out.rate = static_cast<long>(format.rate);
  out.channels = format.channels;
  out.encoding = format.encoding;
  return out;
}

bool send_message(int fd, Kind kind, const void* payload, std::size_t bytes, const GiveUp& give_up) {
  // Must come before the copy, as the buffer has room for the header and exactly kMaxPayload
  // bytes.
  if (bytes > kMaxPayload) return false;
  // One buffer, so that a small message goes out in one piece.
  unsigned char buffer[sizeof(Header) + kMaxPayload];
  const Header header{static_cast<std::uint32_t>(kind), static_cast<std::uint32_t>(bytes)};
  std::memcpy(buffer, &header, sizeof header);
  if (bytes > 0) std::memcpy(buffer + sizeof header, payload, bytes);
  return send_all(fd, buffer, sizeof header + bytes, give_up);
}

bool receive_message(int fd, Message* message, const GiveUp& give_up) {
  Header header{};
  if (!receive_all(fd, reinterpret_cast<unsigned char*>(&header), sizeof header, give_up)) return false;
  // The length is the peer's word, so it is checked before it sizes the payload. After this
  // refusal the payload is still unread and the stream cannot be used for another message.
  if (header.bytes > kMaxPayload) return false;
  message->kind = static_cast<Kind>(header.kind);
  message->payload.resize(header.bytes);
  return receive_all(fd, message->payload.data(), header.bytes, give_up);
}

bool receive_format(int fd, Kind expected, PcmFormat* format, const GiveUp& give_up) {
  Message message;
  if (!receive_message(fd, &message, give_up) || message.kind != expected ||
      message.payload.size() != sizeof(Format)) {
    return false;
  }
  Format wire{};
  std::memcpy(&wire, message.payload.data(), sizeof wire);
  *format = from_wire(wire);
  return true;
}

bool peer_hung_up(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  // POLLRDHUP reports the hang-up while data is still queued, where recv would return that data
  // first. The zero timeout makes this a check without waiting.
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

bool wait_readable(int fd, std::chrono::milliseconds timeout) {
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  return ::poll(&p, 1, static_cast<int>(timeout.count())) > 0;
}

uid_t peer_uid(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return static_cast<uid_t>(-1);
  return credentials.uid;
}

}  // namespace cuedeck::player::relay
