// Many guests uploading slowly at once against the real cuedeck-web: the
// page and the queue still answer at once, and the uploads beyond the
// server's share are turned away with 503 rather than left waiting.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <thread>

#include "support/raw_http.h"
#include "support/web_process.h"

namespace cuedeck::testing {
namespace {

using namespace std::chrono_literals;

TEST(SlowUploads, QueueAndPageAnswerWhileAHundredUploadsTrickle) {
  WebDrive drive;
  WebServer server(drive);  // 64 connections, 30 s before a slow upload is cut off
  constexpr int kUploads = 100;
  const std::string body(10000, 'x');
  std::vector<std::unique_ptr<RawConnection>> uploads;
  for (int i = 0; i < kUploads; ++i) {
    uploads.push_back(std::make_unique<RawConnection>(server.port()));
    uploads.back()->send(upload_head(body.size()) + body.substr(0, 1));
  }
  int busy = 0;
  std::chrono::steady_clock::duration slowest{};
  std::vector<bool> answered(kUploads, false);
  for (int second = 0; second < 4; ++second) {
    for (int i = 0; i < kUploads; ++i) {
      if (answered[i]) continue;
      if (uploads[i]->readable()) {
        const RawAnswer answer = uploads[i]->answer(1s);
        answered[i] = true;
        EXPECT_EQ(answer.status, 503) << answer.head;
        EXPECT_NE(answer.head.find("\r\nRetry-After: "), std::string::npos) << answer.head;
        ++busy;
      } else {
        uploads[i]->send(body.substr(second + 1, 1));
      }
    }
    for (const char* path : {"/api/queue", "/"}) {
      for (int look = 0; look < 5; ++look) {
        const auto asked = std::chrono::steady_clock::now();
        RawConnection connection(server.port());
        connection.send(std::string("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        const RawAnswer answer = connection.answer(5s);
        const auto took = std::chrono::steady_clock::now() - asked;
        // Stuck behind the uploads it would wait until they end, 30 s, and
        // get no answer within the 5 s above; how long it took is printed.
        EXPECT_EQ(answer.status, 200) << path << " unanswered after "
                                      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
        slowest = std::max(slowest, took);
      }
    }
    std::this_thread::sleep_for(100ms);
  }
  std::cout << "slowest page or queue answer: "
            << std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count() << " ms\n";
  const int open = kUploads - busy;
  EXPECT_GT(busy, 0) << "every upload was let in";
  EXPECT_GT(open, 0) << "no upload was still under way";
}

// A hundred uploads each sending one byte a second for several seconds,
// while a page asks for the queue every tenth of a second: every answer
// must come. The worst wait is printed for the record, not judged: speed
// is the bench's to measure.
TEST(SlowUploads, EveryQueueRequestIsAnsweredWhileAHundredUploadsSendAByteASecond) {
  WebDrive drive;
  WebServer server(drive);
  constexpr int kUploads = 100;
  constexpr int kSeconds = 6;
  const std::string body(1000, 'x');
  std::vector<std::unique_ptr<RawConnection>> uploads;
  for (int i = 0; i < kUploads; ++i) {
    uploads.push_back(std::make_unique<RawConnection>(server.port()));
    uploads.back()->send(upload_head(body.size()) + body.substr(0, 1));
  }
  auto worst = std::chrono::steady_clock::duration::zero();
  int asked = 0, answered = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int second = 1; second <= kSeconds; ++second) {
    while (std::chrono::steady_clock::now() < start + std::chrono::seconds(second)) {
      const auto sent = std::chrono::steady_clock::now();
      RawConnection connection(server.port());
      connection.send("GET /api/queue HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
      const RawAnswer answer = connection.answer(10s);
      worst = std::max(worst, std::chrono::steady_clock::now() - sent);
      ++asked;
      answered += answer.status == 200 ? 1 : 0;
      std::this_thread::sleep_for(100ms);
    }
    for (auto& upload : uploads) upload->send(body.substr(static_cast<std::size_t>(second), 1));
  }
  EXPECT_GT(asked, kSeconds * 5);
  EXPECT_EQ(answered, asked) << "a queue request went unanswered";
  std::cout << "queue requests: " << asked << " answered, the slowest in "
            << std::chrono::duration_cast<std::chrono::milliseconds>(worst).count() << " ms\n";
}

}  // namespace
}  // namespace cuedeck::testing
