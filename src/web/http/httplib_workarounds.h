// What cuedeck-web does around its HTTP library, cpp-httplib 0.11.4 (as
// Debian 12 ships it, libcpp-httplib-dev 0.11.4+ds-1+deb12u1), in one
// place. That version
// - gives a handler no way to its connection's socket, which the pace
//   watch must shut and an early answer must be written to: the socket is
//   found among the process's descriptors by its two addresses
//   (connection_socket);
// - takes a socket whose peer has stopped sending (a client that hung up
//   its sending side, or one the pace watch cut off) for closed, and writes
//   no answer to it: such answers are written here (answer_on_socket);
// - keeps a connection open after an answer that says "Connection: close"
//   when the body was not read to its end, so the rest would be read as
//   the next request: the connection is shut here (shut_connection).
// With another version of the library, check each of these again.
#pragma once

#include <httplib.h>

#include <string>

#include "base/unique_fd.h"

namespace cuedeck::web {

// A duplicate of the socket of `request`'s connection, close-on-exec;
// invalid when none of the process's descriptors is that connection.
UniqueFd connection_socket(const httplib::Request& request);

// Writes `status` with `body` (of `type`) and the headers `response`
// already holds straight to `socket`, with "Connection: close", then shuts
// the connection so that the library adds nothing after it.
void answer_on_socket(int socket, const httplib::Response& response, int status, const std::string& body,
                      const char* type);

// Shuts `request`'s connection both ways, when it can be found.
void shut_connection(const httplib::Request& request);

}  // namespace cuedeck::web
