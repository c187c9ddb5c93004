// Sockets and the smallest answer parser that the tests need.
#include "support/raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace cuedeck::testing {

RawConnection::RawConnection(int port, const std::string& from) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in source{};
  source.sin_family = AF_INET;
  if (fd_ < 0 || ::inet_pton(AF_INET, from.c_str(), &source.sin_addr) != 1 ||
      ::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
    throw std::runtime_error("cannot connect from " + from);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("cannot connect to the server");
  }
}

RawConnection::~RawConnection() { close(); }

void RawConnection::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool RawConnection::send(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

void RawConnection::shut_sending() { ::shutdown(fd_, SHUT_WR); }

bool RawConnection::readable() {
  pollfd item{fd_, POLLIN, 0};
  return ::poll(&item, 1, 0) > 0;
}

RawAnswer RawConnection::answer(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string data;
  RawAnswer answer;
  std::optional<std::size_t> body_start, length;
  for (;;) {
    if (!body_start) {
      if (const auto end = data.find("\r\n\r\n"); end != std::string::npos) {
        body_start = end + 4;
        answer.head = data.substr(0, end);
        if (answer.head.starts_with("HTTP/1.1 ")) answer.status = std::stoi(answer.head.substr(9, 3));
        if (const auto at = answer.head.find("Content-Length: "); at != std::string::npos) {
          length = std::stoul(answer.head.substr(at + 16));
        }
      }
    }
    if (body_start && length && data.size() >= *body_start + *length) {
      answer.body = data.substr(*body_start, *length);
      return answer;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd item{fd_, POLLIN, 0};
    if (::poll(&item, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[8192];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  if (body_start) answer.body = data.substr(*body_start);
  else answer.status = 0;
  return answer;
}

std::string form_body(const std::vector<FormFile>& files, bool closed) {
  std::string body;
  for (const auto& file : files) {
    body += std::string("--") + kBoundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"" + file.field + "\"; filename=\"" + file.file_name + "\"\r\n";
    body += "Content-Type: audio/mpeg\r\n\r\n";
    body += file.content + "\r\n";
  }
  if (closed) body += std::string("--") + kBoundary + "--\r\n";
  return body;
}

std::string upload_head(std::size_t content_length, const std::string& extra_headers) {
  return "POST /api/upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=" +
         std::string(kBoundary) + "\r\nContent-Length: " + std::to_string(content_length) + "\r\n" + extra_headers +
         "\r\n";
}

}  // namespace cuedeck::testing
