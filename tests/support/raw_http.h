// A bare HTTP/1.1 client on a socket, for requests no well-behaved client
// sends: cut short, trickled, oversized. It parses only the status line,
// Content-Length and the body of the answer.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace cuedeck::testing {

struct RawAnswer {
  int status = 0;  // 0: the server closed without an answer
  std::string head;
  std::string body;
};

class RawConnection {
 public:
  // Connects to the server's loopback port from `from`, any address of
  // 127.0.0.0/8, so that one test can be several clients.
  explicit RawConnection(int port, const std::string& from = "127.0.0.1");
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  ~RawConnection();

  // False once the server has closed or reset the connection.
  bool send(const std::string& bytes);
  // Ends the sending side: the server reads the end of the request.
  void shut_sending();
  // Waits for one answer; status 0 if the connection ends first.
  RawAnswer answer(std::chrono::milliseconds timeout);
  // Whether an answer is already waiting, without blocking.
  bool readable();
  void close();

 private:
  int fd_ = -1;
};

// A multipart/form-data body with one part named `field` per file.
struct FormFile {
  std::string field = "file";
  std::string file_name;
  std::string content;
};
inline constexpr char kBoundary[] = "cuedeckTestBoundary7MA4YWxkTrZu0gW";
std::string form_body(const std::vector<FormFile>& files, bool closed = true);
std::string upload_head(std::size_t content_length, const std::string& extra_headers = "");

}  // namespace cuedeck::testing
