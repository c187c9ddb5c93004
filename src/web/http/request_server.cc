// The stream the library reads and writes through: poll for the timeout,
// then one recv or send. It reads no byte ahead of what the library asks
// for, so a kept-alive connection's next request stays in the socket for
// the gate to wait on.
#include "web/http/request_server.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace cuedeck::web {
namespace {

class SocketStream : public httplib::Stream {
 public:
  SocketStream(int socket, std::chrono::seconds read_timeout, std::chrono::seconds write_timeout)
      : socket_(socket), read_timeout_(read_timeout), write_timeout_(write_timeout) {}

  bool is_readable() const override { return ready(POLLIN, read_timeout_); }
  // Ready to write, whether or not the client still sends: an answer to a
  // client that has shut its sending side still reaches it.
  bool is_writable() const override { return ready(POLLOUT, write_timeout_); }

  ssize_t read(char* ptr, size_t size) override {
    if (!is_readable()) return -1;
    for (;;) {
      const ssize_t got = ::recv(socket_, ptr, size, 0);
      if (got >= 0 || errno != EINTR) return got;
    }
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    for (;;) {
      const ssize_t sent = ::send(socket_, ptr, size, MSG_NOSIGNAL);
      if (sent >= 0 || errno != EINTR) return sent;
    }
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(::getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(::getsockname, ip, port); }
  socket_t socket() const override { return socket_; }

 private:
  bool ready(short events, std::chrono::seconds timeout) const {
    pollfd item{socket_, events, 0};
    for (;;) {
      const int ready = ::poll(&item, 1, static_cast<int>(std::chrono::milliseconds(timeout).count()));
      if (ready >= 0 || errno != EINTR) return ready > 0 && (item.revents & (events | POLLHUP)) != 0;
    }
  }
  template <typename Query>
  void address_of(Query query, std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (query(socket_, reinterpret_cast<sockaddr*>(&address), &size) != 0) return;
    char host[NI_MAXHOST] = {}, service[NI_MAXSERV] = {};
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&address), size, host, sizeof host, service, sizeof service,
                      NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
      return;
    }
    ip = host;
    port = std::atoi(service);
  }

  const int socket_;
  const std::chrono::seconds read_timeout_, write_timeout_;
};

}  // namespace

bool RequestServer::serve_request(int socket, bool last, std::chrono::seconds read_timeout,
                                  std::chrono::seconds write_timeout) {
  SocketStream stream(socket, read_timeout, write_timeout);
  bool closed = false;
  const bool answered = process_request(stream, last, closed, nullptr);
  return answered && !closed && !last;
}

}  // namespace cuedeck::web
