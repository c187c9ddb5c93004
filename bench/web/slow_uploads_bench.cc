// How long the page and the queue take to answer while a hundred uploads
// trickle in a byte at a time, against the real cuedeck-web: the slowest
// and the median answer, held to a bound of one second. The test
// (slow_uploads_test.cc) checks that every answer comes; how fast is
// measured here, where a loaded machine does not decide a test.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

#include "support/program_run.h"
#include "support/raw_http.h"
#include "support/web_process.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using cuedeck::testing::RawAnswer;
using cuedeck::testing::RawConnection;

constexpr auto kBound = 1000ms;
constexpr int kUploads = 100;

long in_ms(Clock::duration duration) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
}

// One round's answers to the queue and the page, five of each.
void ask(int port, std::vector<Clock::duration>& took, int& unanswered) {
  for (const char* path : {"/api/queue", "/"}) {
    for (int look = 0; look < 5; ++look) {
      const auto asked = Clock::now();
      RawConnection connection(port);
      connection.send(std::string("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
      const RawAnswer answer = connection.answer(5s);
      took.push_back(Clock::now() - asked);
      unanswered += answer.status == 200 ? 0 : 1;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  cuedeck::testing::bench_programs_folder(argc, argv, CUEDECK_BIN_DIR);
  cuedeck::testing::WebDrive drive;
  cuedeck::testing::WebServer server(drive);
  const std::string body(10000, 'x');
  std::vector<std::unique_ptr<RawConnection>> uploads;
  for (int i = 0; i < kUploads; ++i) {
    uploads.push_back(std::make_unique<RawConnection>(server.port()));
    uploads.back()->send(cuedeck::testing::upload_head(body.size()) + body.substr(0, 1));
  }
  std::vector<Clock::duration> took;
  int unanswered = 0;
  for (int second = 0; second < 4; ++second) {
    for (int i = 0; i < kUploads; ++i) {
      if (!uploads[i]->readable()) uploads[i]->send(body.substr(second + 1, 1));
    }
    ask(server.port(), took, unanswered);
    std::this_thread::sleep_for(100ms);
  }
  std::sort(took.begin(), took.end());
  const bool kept = unanswered == 0 && took.back() < kBound;
  std::cout << "slow uploads: page and queue answers while " << kUploads << " uploads trickle: slowest "
            << in_ms(took.back()) << " ms, median " << in_ms(took[took.size() / 2]) << " ms, " << unanswered
            << " unanswered of " << took.size() << " (bound " << in_ms(kBound) << " ms: "
            << (kept ? "kept" : "EXCEEDED") << ")\n";
  return kept ? 0 : 1;
}
