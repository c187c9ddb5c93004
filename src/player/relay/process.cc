// The relay's process: the listener it was handed, served until idle.
#include "player/relay/process.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "base/stop_signals.h"

namespace cuedeck::player::relay {

namespace {
constexpr int kListener = 3;
}  // namespace

bool inherited_listener(std::string* socket_path) {
  int listening = 0;
  socklen_t size = sizeof listening;
  if (::getsockopt(kListener, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening) return false;
  sockaddr_un address{};
  socklen_t length = sizeof address;
  if (::getsockname(kListener, reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
  const std::size_t header = offsetof(sockaddr_un, sun_path);
  if (address.sun_family != AF_UNIX || length <= header || address.sun_path[0] == '\0') return false;
  *socket_path = std::string(address.sun_path, ::strnlen(address.sun_path, length - header));
  return true;
}

int serve_inherited_relay(const DeviceOpener& open_device, const ServerTimes& times) {
  std::string socket_path;
  if (!inherited_listener(&socket_path)) return 2;
  stop_signals::ignore_broken_pipes();
  // Listening again makes this process the one that players' peer
  // credentials name, not the player that made the socket.
  ::listen(kListener, 8);
  serve(kListener, open_device, times);
  // Gone from the folder before the lock (descriptor 4) is let go at exit,
  // so the next relay never finds this one's socket.
  ::unlink(socket_path.c_str());
  return 0;
}

}  // namespace cuedeck::player::relay
