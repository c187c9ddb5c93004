// The HTTP library's handling of one request (parsing, routes, the answer)
// on a connection of the server's own: the connection gate accepts and
// waits; the library only reads the request and writes its answer, through
// a stream over the socket with the server's timeouts.
#pragma once

#include <httplib.h>

#include <chrono>

namespace cuedeck::web {

class RequestServer : public httplib::Server {
 public:
  // Serves one request on the blocking `socket`; true when the connection
  // may carry another. `last`: it may not, and the answer says so.
  bool serve_request(int socket, bool last, std::chrono::seconds read_timeout, std::chrono::seconds write_timeout);
};

}  // namespace cuedeck::web
