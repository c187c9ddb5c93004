// The page's form without JavaScript, against the real cuedeck-web: songs
// posted to / are taken as through the API, and the answer is the page
// with the result and the lists filled in; the PIN comes as a form field,
// and a refusal the headers decide comes before the body, as a page.
#include <gtest/gtest.h>
#include <httplib.h>

#include "support/raw_http.h"
#include "support/silent_mpeg_audio.h"
#include "support/web_process.h"

namespace cuedeck::testing {
namespace {

using namespace std::chrono_literals;

bool holds(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// The form as a browser sends it: the PIN field first, then the files.
httplib::MultipartFormDataItems form(const std::string& pin, const std::vector<std::pair<std::string, std::string>>& files) {
  httplib::MultipartFormDataItems items = {{"pin", pin, "", ""}};
  for (const auto& [name, content] : files) items.push_back({"file", content, name, "audio/mpeg"});
  return items;
}

std::string cookie_of(const httplib::Result& answer) {
  const std::string cookie = answer->get_header_value("Set-Cookie");
  return cookie.substr(0, cookie.find(';'));
}

TEST(PageForm, ASongPostedToThePageIsAddedAndThePageShowsIt) {
  WebDrive drive;
  WebServer server(drive);
  httplib::Client client(server.host(), server.port());
  const std::string song = silent_mpeg_audio(20);
  const auto answer = client.Post("/", form("", {{"Form <Song>.mp3", song}, {"not a song.mp3", std::string(5000, 'x')}}));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_TRUE(holds(answer->get_header_value("Content-Security-Policy"), "script-src 'self'"));
  EXPECT_TRUE(holds(answer->body, "Added as “Form _Song_.mp3”")) << answer->body;
  EXPECT_TRUE(holds(answer->body, "Not added: not a song.mp3: ")) << answer->body;
  // The lists are the page's own, with the new song the guest's.
  EXPECT_TRUE(holds(answer->body, "<li class=\"song mine arriving\"><span class=\"place\">1</span>")) << answer->body;
  EXPECT_EQ(drive.names_in(drive.upload()), std::vector<std::string>{"Form _Song_.mp3"});

  // The same guest, by its cookie, sees the song as theirs on the page.
  const auto page = client.Get("/", {{"Cookie", cookie_of(answer)}});
  ASSERT_TRUE(page);
  EXPECT_TRUE(holds(page->body, "<span class=\"badge\">yours</span>")) << page->body;
  EXPECT_FALSE(holds(page->body, "uploads latest"));
  // A form sent with no file chosen takes nothing and says so.
  const auto empty = client.Post("/", form("", {{"", ""}}));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->status, 400);
  EXPECT_TRUE(holds(empty->body, "No song was chosen.")) << empty->body;
}

TEST(PageForm, ThePinComesAsAFieldOfTheForm) {
  WebDrive drive;
  WebServer server(drive, {"CUEDECK_WEB_PIN=2468"});
  httplib::Client client(server.host(), server.port());
  const std::string song = silent_mpeg_audio(20);
  const struct {
    const char* pin;
    int status;
    const char* says;
  } cases[] = {
      {"", 403, "Not added: this jukebox needs its PIN to add songs"},
      {"1111", 403, "Not added: wrong PIN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pin);
    const auto answer = client.Post("/", form(c.pin, {{"a.mp3", song}}));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    EXPECT_TRUE(holds(answer->body, c.says)) << answer->body;
    EXPECT_TRUE(holds(answer->body, "id=\"pin-row\" class=\"row\">")) << "the PIN field stays in view";
  }
  EXPECT_TRUE(drive.names_in(drive.upload()).empty());

  // The PIN alone lets the guest in; songs follow without it.
  const auto pin = client.Post("/", form("2468", {{"", ""}}));
  ASSERT_TRUE(pin);
  EXPECT_EQ(pin->status, 200);
  EXPECT_TRUE(holds(pin->body, "PIN accepted")) << pin->body;
  EXPECT_TRUE(holds(pin->body, "id=\"pin-row\" class=\"row\" hidden"));
  const auto added = client.Post("/", {{"Cookie", cookie_of(pin)}}, form("", {{"b.mp3", song}}));
  ASSERT_TRUE(added);
  EXPECT_EQ(added->status, 200) << added->body;
  EXPECT_EQ(drive.names_in(drive.upload()), std::vector<std::string>{"b.mp3"});
}

TEST(PageForm, AGuestWithNoRoomLeftIsRefusedBeforeTheBodyWithThePage) {
  WebDrive drive;
  WebServer server(drive, {"CUEDECK_WEB_PER_GUEST=1"});
  httplib::Client client(server.host(), server.port());
  const std::string song = silent_mpeg_audio(20);
  const auto first = client.Post("/", form("", {{"one.mp3", song}}));
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 200);
  const std::string body = form_body({{"file", "two.mp3", song}});
  std::string head = upload_head(body.size(), "Cookie: " + cookie_of(first) + "\r\nExpect: 100-continue\r\n");
  head.replace(head.find("/api/upload"), 11, "/");
  RawConnection connection(server.port());
  connection.send(head);
  const RawAnswer answer = connection.answer(10s);
  EXPECT_EQ(answer.status, 429) << answer.head;
  EXPECT_TRUE(holds(answer.head, "Content-Type: text/html; charset=utf-8")) << answer.head;
  EXPECT_TRUE(holds(answer.head, "Connection: close")) << answer.head;
  EXPECT_TRUE(holds(answer.body, "Not added: you have 1 songs waiting")) << answer.body;
  EXPECT_TRUE(holds(answer.body, "<span class=\"label\">one</span>")) << "the page lists the queue";
  EXPECT_EQ(drive.names_in(drive.upload()), std::vector<std::string>{"one.mp3"});
}

// The id in the page's Remove form for a song, or "" when it has none.
std::string removal_id(const std::string& page) {
  const std::string marker = "action=\"/remove\"><input type=\"hidden\" name=\"song\" value=\"";
  const auto at = page.find(marker);
  if (at == std::string::npos) return "";
  const auto start = at + marker.size();
  return page.substr(start, page.find('"', start) - start);
}

TEST(PageForm, AGuestRemovesTheirOwnWaitingSongWithThePagesForm) {
  WebDrive drive;
  WebServer server(drive);
  httplib::Client client(server.host(), server.port());
  const auto added = client.Post("/", form("", {{"Mine.mp3", silent_mpeg_audio(20)}}));
  ASSERT_TRUE(added);
  ASSERT_EQ(added->status, 200);
  const httplib::Headers anna = {{"Cookie", cookie_of(added)}};
  const std::string id = removal_id(added->body);
  ASSERT_FALSE(id.empty()) << added->body;
  EXPECT_TRUE(holds(added->body, "aria-label=\"Remove Mine\">Remove</button>")) << added->body;

  // Another guest gets no Remove for it, and a form sent anyway is refused.
  const auto other_page = client.Get("/");
  ASSERT_TRUE(other_page);
  EXPECT_EQ(removal_id(other_page->body), "") << other_page->body;
  const auto other = client.Post("/remove", "song=" + id, "application/x-www-form-urlencoded");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_TRUE(holds(other->body, "<p id=\"yours-result\" class=\"result refused\" role=\"status\">Not removed: "
                                 "that song is not yours to remove</p>")) << other->body;
  EXPECT_EQ(drive.names_in(drive.upload()), std::vector<std::string>{"Mine.mp3"});

  const auto removed = client.Post("/remove", anna, "song=" + id, "application/x-www-form-urlencoded");
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->status, 200);
  EXPECT_TRUE(holds(removed->get_header_value("Content-Security-Policy"), "form-action 'self'"));
  EXPECT_TRUE(holds(removed->body, "<p id=\"yours-result\" class=\"result ok\" role=\"status\">Removed "
                                   "“Mine”: it will not play.</p>")) << removed->body;
  EXPECT_EQ(removal_id(removed->body), "") << "the page drawn after the removal";
  EXPECT_EQ(drive.names_in(drive.upload()), std::vector<std::string>{});
  // Sent again (a reload of the answer), it says the song is gone.
  const auto again = client.Post("/remove", anna, "song=" + id, "application/x-www-form-urlencoded");
  ASSERT_TRUE(again);
  EXPECT_TRUE(holds(again->body, "class=\"result refused\" role=\"status\">Not removed: ")) << again->body;
}

}  // namespace
}  // namespace cuedeck::testing
