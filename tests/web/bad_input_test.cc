// Requests no page sends, against the real cuedeck-web: each gets its
// answer, nothing half-written stays in the upload folder (hidden files
// included), and the server goes on serving others, a slow client or not.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "support/raw_http.h"
#include "support/silent_mpeg_audio.h"
#include "support/web_process.h"

namespace cuedeck::testing {
namespace {

using namespace std::chrono_literals;

// Sends malformed, oversized, unauthorised and stalled requests over raw connections to one
// cuedeck-web that the whole suite shares. A table pairs each request with the status it must get,
// and a single loop runs them in turn. After each one the loop checks that the upload folder is
// back to its earlier listing and that another client is still served. A good upload at the end
// shows that the server still takes songs after all of that.
constexpr char kPin[] = "2468";
const std::string kPinHeader = std::string("X-Cuedeck-Pin: ") + kPin + "\r\n";

class BadInput : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    drive_ = new WebDrive();
    // The low limits keep the cases quick: just over 1 MB is already too large, and a stalled
    // client is given up after seconds.
    server_ = new WebServer(*drive_, {"CUEDECK_WEB_PIN=" + std::string(kPin), "CUEDECK_WEB_MAX_MB=1",
                                      "CUEDECK_WEB_TIMEOUT_SECONDS=2", "CUEDECK_WEB_PER_GUEST=5"});
  }
  static void TearDownTestSuite() {
    // The server goes first, since it runs on the drive's folders, which are removed with the
    // drive.
    delete server_;
    delete drive_;
  }
  // Opens a new connection for each request, so one that the server closed or left half-read
  // cannot affect the next.
  static RawAnswer send_whole(const std::string& request) {
    RawConnection connection(server_->port());
    connection.send(request);
    return connection.answer(10s);
  }
  // Another guest, meanwhile: the queue must answer at once.
  static bool others_are_served() {
    // Sends no PIN, so this also relies on the queue being readable without one. A late or missing
    // answer counts as not served.
    RawConnection connection(server_->port());
    connection.send("GET /api/queue HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    return connection.answer(1500ms).status == 200;
  }
  static WebDrive* drive_;
  static WebServer* server_;
};

WebDrive* BadInput::drive_ = nullptr;
WebServer* BadInput::server_ = nullptr;

std::string program_bytes() {
  std::ifstream in("/bin/ls", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Announces the true length of the body. Cases that need a false length or a damaged body call
// upload_head() themselves. Empty `headers` leave the PIN out.
std::string upload(const std::vector<FormFile>& files, const std::string& headers = kPinHeader) {
  const std::string body = form_body(files);
  return upload_head(body.size(), headers) + body;
}

TEST_F(BadInput, EachGetsItsAnswerAndLeavesNothing) {
  const std::string song = silent_mpeg_audio(30);
  const std::string complete = form_body({{"file", "whole.mp3", song}});
  // Cuts off the end of the form. The case announces this shorter length, so the server receives
  // every byte it was promised and must notice that the form itself is unfinished.
  const std::string truncated = complete.substr(0, complete.size() - 60);
  const struct {
    const char* what;
    std::function<RawAnswer()> send;
    int status;  // 0: the connection is closed without one
  } cases[] = {
      {"a truncated multipart body",
       [&] { return send_whole(upload_head(truncated.size(), kPinHeader) + truncated); }, 400},
      {"a multipart body without its boundary",
       [&] {
         const std::string body = "no boundary anywhere in here";
         return send_whole(upload_head(body.size(), kPinHeader) + body);
       },
       400},
      {"a client that hangs up mid-song",
       [&] {
         RawConnection connection(server_->port());
         connection.send(upload_head(complete.size(), kPinHeader) + complete.substr(0, complete.size() / 2));
         // Gives the server time to start on the upload, so that the hang-up comes in the middle
         // of it.
         std::this_thread::sleep_for(200ms);
         connection.close();
         return RawAnswer{};
       },
       0},
      {"a body over the limit, announced", [&] { return send_whole(upload_head(10'000'000'000ull, kPinHeader)); }, 413},
      {"a song over the size limit",
       [&] { return send_whole(upload({{"file", "big.mp3", silent_mpeg_audio_of_size((1 << 20) + 1000)}})); }, 413},
      {"a wrong PIN", [&] { return send_whole(upload({{"file", "a.mp3", song}}, "X-Cuedeck-Pin: 1357\r\n")); }, 403},
      {"no PIN", [&] { return send_whole(upload({{"file", "a.mp3", song}}, "")); }, 403},
      {"a text file renamed .mp3",
       [&] { return send_whole(upload({{"file", "notes.mp3", std::string(5000, 'x') + "not audio"}})); }, 415},
      {"a program renamed .mp3", [&] { return send_whole(upload({{"file", "song.mp3", program_bytes()}})); }, 415},
      {"an empty file", [&] { return send_whole(upload({{"file", "empty.mp3", ""}})); }, 400},
      {"no part named file", [&] { return send_whole(upload({{"picture", "a.mp3", song}})); }, 400},
      {"not a form", [&] {
         return send_whole("POST /api/upload HTTP/1.1\r\nHost: x\r\n" + kPinHeader +
                           "Content-Type: audio/mpeg\r\nContent-Length: 4\r\n\r\nabcd");
       }, 415},
      {"a compressed body",
       [&] {
         // The body is not compressed at all; only the header says so, and that must be enough for
         // the refusal.
         const std::string body = form_body({{"file", "a.mp3", song}});
         return send_whole(upload_head(body.size(), kPinHeader + "Content-Encoding: gzip\r\n") + body);
       },
       415},
      {"a header over 8 KiB",
       [&] { return send_whole("GET /api/queue HTTP/1.1\r\nHost: x\r\nX-Filler: " + std::string(20000, 'a') + "\r\n\r\n"); },
       400},
      {"a large body where none belongs",
       [&] {
         // Announces 100 MB but sends 1000 bytes, so the refusal has to come from the announced
         // length.
         return send_whole("POST /api/pin HTTP/1.1\r\nHost: x\r\nContent-Length: 100000000\r\n\r\n" + std::string(1000, 'p'));
       },
       413},
      {"a client that sends one byte a second",
       [&] {
         RawConnection connection(server_->port());
         connection.send(upload_head(complete.size(), kPinHeader));
         // Asks from a second thread 1.5 s in, while the loop below is still sending its bytes.
         auto others = std::async(std::launch::async, [] {
           std::this_thread::sleep_for(1500ms);
           return others_are_served();
         });
         RawAnswer answer;
         // One byte a second keeps each gap below the 2 s timeout, so a limit on gaps alone would
         // not end this upload. The loop stops once an answer can be read or a send fails;
         // otherwise it would run for a second per byte of the form.
         for (std::size_t at = 0; at < complete.size() && !connection.readable(); ++at) {
           if (!connection.send(complete.substr(at, 1))) break;
           std::this_thread::sleep_for(1s);
         }
         EXPECT_TRUE(others.get()) << "the queue did not answer while a slow client was uploading";
         return connection.answer(5s);
       },
       408},
  };
  // Taken once, before the first case, so anything a case leaves behind also fails those after it.
  const auto before = drive_->names_in(drive_->upload());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto started = std::chrono::steady_clock::now();
    const RawAnswer answer = c.send();
    EXPECT_EQ(answer.status, c.status) << answer.head << "\n" << answer.body;
    if (c.status != 0) {
      EXPECT_NE(answer.body.find("\"error\""), std::string::npos) << answer.body;
    }
    // A dropped upload is noticed when the server's next read fails.
    for (int i = 0; i < 60 && drive_->names_in(drive_->upload()) != before; ++i) std::this_thread::sleep_for(100ms);
    // The wait above lasts at most 60 times 100 ms, 6 s; whatever is still there then counts as
    // left behind.
    EXPECT_EQ(drive_->names_in(drive_->upload()), before);
    EXPECT_TRUE(others_are_served());
    // Covers the request, the wait for the clean-up and the other guest's query together.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
  }
  // And a good song still goes in.
  const RawAnswer good = send_whole(upload({{"file", "fine.mp3", song}}));
  EXPECT_EQ(good.status, 200) << good.body;
  // Expects this song and nothing else, which holds only if the upload folder was empty when the
  // test began. Another test in this suite that leaves a song there would break it.
  EXPECT_EQ(drive_->names_in(drive_->upload()), std::vector<std::string>{"fine.mp3"});
}

}  // namespace
}  // namespace cuedeck::testing
