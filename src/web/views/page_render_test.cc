/*
 * Checks that a JSON state and the guest page template turn into the right HTML, mostly by
 * searching the rendered string for exact fragments. Small builders make a song and a state around
 * a queue; the tests then set single fields and render. A wanted fragment must differ from npos,
 * an unwanted one must equal it. The fragments include tags, classes and spacing, so a change to
 * the markup needs the same change here.
 */
#include "web/views/page_render.h"

#include <gtest/gtest.h>

#include "web/page/guest_page.h"

namespace cuedeck::web {
namespace {

using nlohmann::json;

// Seconds go to the nearest minute: 29 gives none, 31 gives 1 and 430 gives 7. At 125 minutes the
// text is split into 2 h 5 min.
TEST(StartsInText, RoundsToWholeMinutes) {
  EXPECT_EQ(starts_in_text(0), "in under a minute");
  EXPECT_EQ(starts_in_text(29), "in under a minute");
  EXPECT_EQ(starts_in_text(31), "in about 1 minute");
  EXPECT_EQ(starts_in_text(7 * 60 + 10), "in about 7 minutes");
  EXPECT_EQ(starts_in_text(125 * 60), "in about 2 h 5 min");
}

// Place, estimate and nickname are absent until a test adds them, and the name is the same each
// time, so songs differ by label.
json song(const std::string& label, bool mine = false) {
  return json{{"name", "SONG~1.MP3"}, {"label", label}, {"mine", mine}, {"arriving", false}};
}

json state_with_queue(json queue) {
  return json{{"ready", true},
              {"jukebox", "playing"},
              {"now_playing", nullptr},
              {"queue", std::move(queue)},
              {"recently_played", json::array()},
              {"you", {{"waiting", 0}, {"per_guest", 3}, {"max_mb", 50}, {"pin_required", false}, {"pin_accepted", false}}}};
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(RenderPage, GuestsTextsGoInAsText) {
  json queue = json::array({song("Ok", true)});
  queue[0]["by"] = "<img src=x onerror=alert(1)>";
  queue[0]["label"] = "A & B </li><script>";
  const std::string page = render_page(kGuestPageHtml, state_with_queue(queue));
  EXPECT_EQ(page.find("<img"), std::string::npos);
  EXPECT_EQ(page.find("</li><script>"), std::string::npos);
  EXPECT_NE(page.find("added by &lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
  EXPECT_NE(page.find("A &amp; B &lt;/li&gt;&lt;script&gt;"), std::string::npos);
  EXPECT_EQ(page.find("<!--@"), std::string::npos) << "every mark of the template is filled";
  // With an empty state and no upload report, only the given name is under test; it lands in both
  // the heading and the title, with the apostrophe escaped as well.
  const std::string named = render_page(kGuestPageHtml, json::object(), std::nullopt, "Sam & Kim's <Party>");
  EXPECT_NE(named.find("<h1>Sam &amp; Kim&#39;s &lt;Party&gt;</h1>"), std::string::npos);
  EXPECT_NE(named.find("<title>Sam &amp; Kim&#39;s &lt;Party&gt;</title>"), std::string::npos);
}

TEST(RenderPage, LongQueueKeepsPlacesAndTheGuestsOwnSongsFindable) {
  json queue = json::array();
  for (int i = 1; i <= 121; ++i) queue.push_back(song("Song " + std::to_string(i), i == 117));
  // Index 116 is song 117, the guest's only one; its 25200 seconds must read as 7 h 0 min, with
  // the zero minutes kept.
  queue[116]["place"] = 117;
  queue[116]["starts_in"] = 7 * 3600;
  const std::string page = render_page(kGuestPageHtml, state_with_queue(queue));
  EXPECT_NE(page.find("<span class=\"place\">121</span>"), std::string::npos);
  // Ten of the 121 songs stay in view, so 121 - 10 = 111 go into the fold.
  EXPECT_NE(page.find("<summary>111 more songs</summary>"), std::string::npos);
  // The summary of the guest's songs, with place and estimate.
  EXPECT_NE(page.find("<span class=\"place\">No. 117</span> <span class=\"label\">Song 117</span> "
                      "<span class=\"when\">in about 7 h 0 min</span>"),
            std::string::npos);
  // The closing quote right after the class name keeps the guest's own item out of this count: 121
  // - 1 = 120.
  EXPECT_EQ(count(page, "<li class=\"song\">"), 120u);
  // Songs the answer only counts are counted in the fold too.
  json counted = state_with_queue(queue);
  // The fold now speaks for the 111 rendered songs plus these 99879, together 99990, while the
  // note gives the unlisted ones alone.
  counted["queue_not_listed"] = 99879;
  const std::string longer = render_page(kGuestPageHtml, counted);
  EXPECT_NE(longer.find("<summary>99990 more songs</summary>"), std::string::npos);
  EXPECT_NE(longer.find("<p class=\"note\">and 99879 more not listed here</p></details>"), std::string::npos);
  EXPECT_EQ(page.find("more of yours"), std::string::npos);

  // Many of the guest's own: the first two in view, the rest folded.
  for (int i = 0; i < 5; ++i) queue[i]["mine"] = true;
  // Songs 1 to 5 and 117 are now the guest's, six in all, so 6 - 2 = 4 are folded. The first five
  // have no place field, so their numbers come from their position in the queue.
  const std::string many = render_page(kGuestPageHtml, state_with_queue(queue));
  const auto folded = many.find("<summary>4 more of yours</summary>");
  ASSERT_NE(folded, std::string::npos);
  // npos is the largest value of its type, so a missing No. 2 fails this check too.
  EXPECT_LT(many.find("No. 2</span>"), folded);
  EXPECT_GT(many.find("No. 3</span>"), folded);
  EXPECT_EQ(count(page, "<li class=\"song mine\">"), 1u);
}

TEST(RenderPage, FieldsMissingFromTheStateAreLeftOut) {
  // The state as an older server gives it: no label, place or estimate.
  const json state = {{"now_playing", {{"name", "Now.mp3"}, {"at", "12-24-1999 21:03:01"}, {"mine", false}}},
                      {"queue", json::array({{{"name", "Next.mp3"}, {"mine", true}, {"arriving", true}}})},
                      {"recently_played", json::array({{{"name", "Old.mp3"}, {"at", "12-24-1999 21:00:00"}}})},
                      {"you", {{"waiting", 1}, {"per_guest", 3}, {"max_mb", 50}}}};
  // The label falls back to the name, the place to the position in the queue, and the time of a
  // played song is cut to hours and minutes.
  const std::string page = render_page(kGuestPageHtml, state);
  EXPECT_NE(page.find("<p class=\"song\"><span class=\"label\">Now.mp3</span></p>"), std::string::npos);
  EXPECT_NE(page.find("<span class=\"place\">1</span><span class=\"song-text\"><span class=\"label\">Next.mp3</span> "
                      "<span class=\"badge\">yours</span> <span class=\"when\">on its way in</span>"),
            std::string::npos);
  EXPECT_NE(page.find("<span class=\"label\">Old.mp3</span> <span class=\"when\">21:00</span>"), std::string::npos);
  EXPECT_NE(page.find("(you have 1 waiting)"), std::string::npos);
  // With its estimate, a song on its way in tells both.
  json timed = state;
  // 150 seconds is 2.5 minutes, and the half rounds up to 3.
  timed["queue"][0]["starts_in"] = 150;
  EXPECT_NE(render_page(kGuestPageHtml, timed).find("<span class=\"when\">on its way in, starts in about 3 minutes</span>"),
            std::string::npos);
  // Held back by the fair share, it waits its turn.
  timed["queue"][0]["held"] = true;
  // Cleared so that the wording comes from the held flag alone.
  timed["queue"][0]["arriving"] = false;
  EXPECT_NE(render_page(kGuestPageHtml, timed).find("<span class=\"when\">waiting its turn, starts in about 3 minutes</span>"),
            std::string::npos);
  EXPECT_NE(page.find("id=\"pin-row\" class=\"row\" hidden"), std::string::npos);
  EXPECT_EQ(render_page(kGuestPageHtml, json::object()).find("<!--@"), std::string::npos);
}

TEST(RenderPage, StoppedJukeboxAndPinAreShown) {
  json state = state_with_queue(json::array());
  state["jukebox"] = "stopped";
  // With the jukebox stopped, this song must be told as what was playing, not as playing now.
  state["now_playing"] = song("Last One");
  state["you"]["pin_required"] = true;
  const std::string page = render_page(kGuestPageHtml, state);
  EXPECT_NE(page.find("The jukebox is stopped"), std::string::npos);
  EXPECT_NE(page.find("Nothing: the jukebox is stopped. It was playing <span class=\"label\">Last One</span>."),
            std::string::npos);
  EXPECT_NE(page.find("id=\"pin-row\" class=\"row\">"), std::string::npos);
  EXPECT_NE(page.find("The queue is empty"), std::string::npos);
}

TEST(RenderPage, TheFormsResult) {
  // An accepted song is reported under the second name, a refused one under the first, together
  // with its reason.
  const UploadReport report{{{"a<b>.mp3", "a_b_.mp3", SongStatus::accepted, ""},
                             {"x.mp3", "", SongStatus::not_mpeg_audio, "not an MP3 song"}},
                            "",
                            false};
  const std::string page = render_page(kGuestPageHtml, state_with_queue(json::array()), report);
  EXPECT_NE(page.find("<li class=\"result ok\">Added as “a_b_.mp3”</li>"), std::string::npos);
  EXPECT_NE(page.find("<li class=\"result refused\">Not added: x.mp3: not an MP3 song</li>"), std::string::npos);
  // The reason stands both at the song and on the whole report, yet must reach the page once.
  const UploadReport refused_song{{{"y.mp3", "", SongStatus::too_large, "larger than 50 MB"}}, "larger than 50 MB", false};
  const std::string once = render_page(kGuestPageHtml, json::object(), refused_song);
  EXPECT_EQ(count(once, "larger than 50 MB"), 1u) << once;
  // An empty report still gets an answer, while no report at all, as in the last check, leaves the
  // results block out.
  const std::string nothing = render_page(kGuestPageHtml, json::object(), UploadReport{});
  EXPECT_NE(nothing.find("No song was chosen."), std::string::npos);
  const std::string refused = render_page(kGuestPageHtml, json::object(), UploadReport{{}, "wrong PIN", false});
  EXPECT_NE(refused.find("Not added: wrong PIN"), std::string::npos);
  EXPECT_EQ(render_page(kGuestPageHtml, json::object()).find("uploads latest"), std::string::npos);
}

}  // namespace
}  // namespace cuedeck::web
