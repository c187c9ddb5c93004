// Refusals the headers decide, against the real cuedeck-web: a client that
// asks with Expect: 100-continue is refused before its body and never told
// to go on; the routes' methods, a cut-off body and a guest without a
// cookie get the answers the API promises.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "support/raw_http.h"
#include "support/silent_mpeg_audio.h"
#include "support/web_process.h"

namespace cuedeck::testing {
namespace {

using namespace std::chrono_literals;

// Plays the client byte by byte over plain sockets, so a test decides what the server has seen
// when it answers. send_until_answered feeds a body in chunks until something comes back, and the
// count of bytes that left tells an early refusal from a late one. The other tests send a head,
// with or without some body, and check status, headers and cookies through answer(). Each test
// starts its own server on its own drive, so no guest or song carries over.
constexpr std::size_t kBig = 60u << 20;
// The step in which body_sent grows. The tests' bound of 1u << 20 is 64 such chunks, far below the
// 60 MiB of kBig.
constexpr std::size_t kChunk = 16 * 1024;

// Sends `head`, then up to `body_size` bytes of body while no answer has
// come; the bytes sent before the answer are what the server let through.
struct Outcome {
  RawAnswer answer;
  std::size_t body_sent = 0;
};
// Counts bytes the kernel accepted, not bytes the server read. Socket buffers take some even when
// the server reads nothing, so callers check for a small amount rather than zero. Whole chunks are
// sent, so the count can pass body_size: 20,000 asked for can give 32,768.
Outcome send_until_answered(int port, const std::string& head, std::size_t body_size) {
  RawConnection connection(port);
  Outcome outcome;
  connection.send(head);
  const std::string chunk(kChunk, 'x');
  // A client that honours Expect waits a moment for the 100 first.
  std::this_thread::sleep_for(200ms);
  while (outcome.body_sent < body_size && !connection.readable()) {
    // A failed send is no test failure: the server may have answered and closed, and answer() may
    // still read what arrived before.
    if (!connection.send(chunk)) break;
    outcome.body_sent += chunk.size();
  }
  outcome.answer = connection.answer(10s);
  return outcome;
}

std::string expect_head(std::size_t length) { return upload_head(length, "Expect: 100-continue\r\n"); }

TEST(EarlyRefusal, ABodyTooLargeForTheGuestIsRefusedBeforeItIsSent) {
  WebDrive drive;
  WebServer server(drive, {"CUEDECK_WEB_PER_GUEST=1"});  // room for one song of 50 MB
  const Outcome outcome = send_until_answered(server.port(), expect_head(kBig), kBig);
  EXPECT_EQ(outcome.answer.status, 413) << outcome.answer.head;
  EXPECT_EQ(outcome.answer.head.find("100 Continue"), std::string::npos) << outcome.answer.head;
  EXPECT_LT(outcome.body_sent, 1u << 20) << "the body was taken before the refusal";
  EXPECT_NE(outcome.answer.head.find("Connection: close"), std::string::npos);
}

TEST(EarlyRefusal, AFourthSongIsRefusedBeforeItsBody) {
  WebDrive drive;
  WebServer server(drive);  // three songs a guest
  // Each song its own audio: the same audio twice is a duplicate.
  const std::string song = silent_mpeg_audio(20);
  const std::string cookie = "Cookie: cuedeck_guest=" + std::string(32, 'b') + "\r\n";
  for (int i = 1; i <= 3; ++i) {
    const std::string body = form_body({{"file", std::to_string(i) + ".mp3", silent_mpeg_audio(20, 10 + i)}});
    RawConnection connection(server.port());
    connection.send(upload_head(body.size(), cookie) + body);
    ASSERT_EQ(connection.answer(10s).status, 200) << i;
  }
  const std::string body = form_body({{"file", "4.mp3", song + std::string(4u << 20, '\0')}});
  const Outcome outcome =
      send_until_answered(server.port(), upload_head(body.size(), cookie + "Expect: 100-continue\r\n"), body.size());
  EXPECT_EQ(outcome.answer.status, 429) << outcome.answer.head;
  EXPECT_EQ(outcome.answer.head.find("100 Continue"), std::string::npos) << outcome.answer.head;
  EXPECT_LT(outcome.body_sent, 1u << 20);
  EXPECT_EQ(drive.names_in(drive.upload()), (std::vector<std::string>{"1.mp3", "2.mp3", "3.mp3"}));
}

TEST(EarlyRefusal, WithAPinAMissingOrWrongOneIsRefusedBeforeTheBody) {
  WebDrive drive;
  WebServer server(drive, {"CUEDECK_WEB_PIN=2468"});
  for (const std::string& pin : {std::string(), std::string("X-Cuedeck-Pin: 1111\r\n")}) {
    const Outcome outcome =
        send_until_answered(server.port(), upload_head(kBig / 2, pin + "Expect: 100-continue\r\n"), kBig / 2);
    EXPECT_EQ(outcome.answer.status, 403) << pin;
    EXPECT_LT(outcome.body_sent, 1u << 20) << pin;
  }
  // The right one is told to go on.
  RawConnection connection(server.port());
  connection.send(upload_head(1000, "X-Cuedeck-Pin: 2468\r\nExpect: 100-continue\r\n"));
  // A 100 has no Content-Length, so answer() keeps reading until the server closes or the five
  // seconds are up, then hands back this head.
  EXPECT_EQ(connection.answer(5s).head, "HTTP/1.1 100 Continue");
}

// The Set-Cookie headers of an answer.
std::vector<std::string> cookies_in(const std::string& head) {
  std::vector<std::string> cookies;
  // The match takes in the line break before the name, 14 characters in all, and the value's end
  // is sought from at + 2 to step over that same break. After the last header find gives npos, and
  // substr runs to the end of the head.
  for (std::size_t at = 0; (at = head.find("\r\nSet-Cookie: ", at)) != std::string::npos; ++at) {
    cookies.push_back(head.substr(at + 14, head.find("\r\n", at + 2) - at - 14));
  }
  return cookies;
}

TEST(EarlyRefusal, EachRequestGetsTheAnswerTheApiPromises) {
  WebDrive drive;
  WebServer server(drive, {"CUEDECK_WEB_PER_GUEST=1"});
  const std::string song = silent_mpeg_audio(20);
  const std::string whole = form_body({{"file", "a.mp3", song}});
  const struct {
    const char* what;
    std::function<std::string()> request;  // what the client sends before it stops sending
    int status;
    const char* header;  // a header the answer must carry, or ""
  } cases[] = {
      {"an upload fetched with GET", [] { return std::string("GET /api/upload HTTP/1.1\r\nHost: x\r\n\r\n"); }, 405,
       "Allow: POST"},
      {"the queue posted to",
       [] { return std::string("POST /api/queue HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"); }, 405,
       "Allow: GET, HEAD"},
      {"a form with a file posted to the page's script",
       [&] { return "POST /page.js HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=" +
                    std::string(kBoundary) + "\r\nContent-Length: " + std::to_string(whole.size()) + "\r\n\r\n" +
                    whole; },
       405, "Allow: GET, HEAD"},
      {"a body cut short by a client that stops sending",
       [&] { return upload_head(whole.size()) + whole.substr(0, whole.size() / 2); }, 400, "Connection: close"},
      {"a form broken off after its part's headers",
       [&] { return upload_head(whole.size() + 100) + whole.substr(0, 200); }, 400, ""},
      {"a nickname fetched with GET", [] { return std::string("GET /api/nickname HTTP/1.1\r\nHost: x\r\n\r\n"); },
       405, "Allow: POST"},
      {"the poster posted to",
       [] { return std::string("POST /poster HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"); }, 405,
       "Allow: GET, HEAD"},
      {"a nickname too long for the small body limit",
       [] { return "POST /api/nickname HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                   "Content-Length: 5000\r\n\r\n"; },
       413, "Connection: close"},
      {"a body over the limit, refused without a cookie",
       [] { return upload_head(200u << 20); }, 413, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawConnection connection(server.port());
    connection.send(c.request());
    // Ends the sending side only, so the server sees the input stop yet can still answer. The
    // cut-short cases rest on this: their Content-Length promises more than they send.
    connection.shut_sending();
    const RawAnswer answer = connection.answer(10s);
    EXPECT_EQ(answer.status, c.status) << answer.head << "\n" << answer.body;
    EXPECT_NE(answer.body.find("\"error\""), std::string::npos) << answer.body;
    if (*c.header) {
      // Matched as a whole line, so "Allow: GET" alone would not pass for "Allow: GET, HEAD".
      EXPECT_NE(answer.head.find(std::string("\r\n") + c.header + "\r\n"), std::string::npos) << answer.head;
    }
    EXPECT_LE(cookies_in(answer.head).size(), 1u) << answer.head;
  }
  EXPECT_TRUE(drive.names_in(drive.upload()).empty());
}

TEST(EarlyRefusal, ARefusedGuestWithoutACookieGetsOneCookie) {
  WebDrive drive;
  WebServer server(drive, {"CUEDECK_WEB_PER_GUEST=1"});
  for (const std::string& expect : {std::string(), std::string("Expect: 100-continue\r\n")}) {
    SCOPED_TRACE(expect);
    RawConnection connection(server.port());
    // Only the head goes out, 209,715,200 bytes announced and none sent, so the answer can rest on
    // nothing else.
    connection.send(upload_head(200u << 20, expect));
    const RawAnswer answer = connection.answer(10s);
    EXPECT_EQ(answer.status, 413);
    const auto cookies = cookies_in(answer.head);
    ASSERT_EQ(cookies.size(), 1u) << answer.head;
    EXPECT_TRUE(cookies[0].starts_with("cuedeck_guest=")) << cookies[0];
  }
}

TEST(EarlyRefusal, ARefusalClosesTheConnectionSoTheBodyIsNeverTakenForARequest) {
  WebDrive drive;
  WebServer server(drive, {"CUEDECK_WEB_PER_GUEST=1"});
  RawConnection connection(server.port());
  connection.send(upload_head(200u << 20));
  EXPECT_EQ(connection.answer(10s).status, 413);
  // What follows would be the body; a request hidden in it gets nothing.
  connection.send("GET /api/queue HTTP/1.1\r\nHost: x\r\n\r\n");
  // Status 0 is answer()'s sign that no full head came. A server that went on reading requests
  // here would answer with a status of its own.
  EXPECT_EQ(connection.answer(2s).status, 0);
}

}  // namespace
}  // namespace cuedeck::testing
