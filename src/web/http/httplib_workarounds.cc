// Finding a connection's socket among the process's descriptors by its two
// addresses, and writing an answer to it directly.
#include "web/http/httplib_workarounds.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <charconv>
#include <cstring>
#include <optional>

#include "base/write_all.h"
#include "dos/directory_stream.h"

namespace cuedeck::web {
namespace {

// Finds the descriptor behind a request's connection, and writes to it or shuts it without going
// through the library. The path runs from the request's two address pairs through a scan of
// /proc/self/fd, where a socket's own and peer names become Endpoint values to compare, to a
// duplicate that the caller owns. Answering takes a socket already found and ends by shutting it,
// while shutting alone looks the socket up first. No state is kept between calls, so each lookup
// scans afresh.
struct Endpoint {
  std::string address;
  int port = -1;
  bool operator==(const Endpoint&) const = default;
};

// Other address families, Unix sockets among them, give nullopt, which never equals a wanted
// Endpoint, so such descriptors drop out of the search.
std::optional<Endpoint> endpoint_of(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(address);
    if (!inet_ntop(AF_INET, &in.sin_addr, text, sizeof text)) return std::nullopt;
    return Endpoint{text, ntohs(in.sin_port)};
  }
  if (address.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
    if (!inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text)) return std::nullopt;
    return Endpoint{text, ntohs(in6.sin6_port)};
  }
  return std::nullopt;
}

bool connects(int fd, const Endpoint& local, const Endpoint& remote) {
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) return false;
  sockaddr_storage own{}, peer{};
  socklen_t own_size = sizeof own, peer_size = sizeof peer;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &own_size) != 0 ||
      ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) {
    return false;
  }
  // Both ends must agree: connections accepted on one listening port share that local port, so the
  // remote address and port are needed to tell them apart.
  return endpoint_of(own) == local && endpoint_of(peer) == remote;
}

const char* reason_phrase(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 429: return "Too Many Requests";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}

UniqueFd duplicate_connection_socket(const std::string& local_address, int local_port,
                                     const std::string& remote_address, int remote_port) {
  const Endpoint local{local_address, local_port}, remote{remote_address, remote_port};
  dos::DirectoryStream fds("/proc/self/fd");
  if (!fds.is_open()) return {};
  while (const dirent* item = fds.next()) {
    int fd = -1;
    const char* name = item->d_name;
    const auto [end, error] = std::from_chars(name, name + std::strlen(name), fd);
    // The entries "." and ".." fail to parse as numbers, and the descriptor of the scan itself is
    // passed over.
    if (error != std::errc() || *end != '\0' || fd == fds.fd()) continue;
    if (connects(fd, local, remote)) return UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  }
  return {};
}

}  // namespace

UniqueFd connection_socket(const httplib::Request& request) {
  return duplicate_connection_socket(request.local_addr, request.local_port, request.remote_addr, request.remote_port);
}

void answer_on_socket(int socket, const httplib::Response& response, int status, const std::string& body,
                      const char* type) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason_phrase(status) + "\r\n";
  for (const auto& [name, value] : response.headers) {
    // These are left out because the lines below write their own Connection, Content-Type and
    // Content-Length, and a Keep-Alive would contradict the close.
    if (name == "Connection" || name == "Content-Type" || name == "Content-Length" || name == "Keep-Alive") continue;
    head += name + ": " + value + "\r\n";
  }
  head += std::string("Connection: close\r\nContent-Type: ") + type +
          "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  write_all(socket, head + body);
  ::shutdown(socket, SHUT_RDWR);
}

void shut_connection(const httplib::Request& request) {
  const UniqueFd socket = connection_socket(request);
  // shutdown acts on the connection itself, so the library's own descriptor sees it too; merely
  // closing the duplicate would leave the connection open.
  if (socket.valid()) ::shutdown(socket.get(), SHUT_RDWR);
}

}  // namespace cuedeck::web
