// The page's template filled in on the server. The markup of each list is
// the one the page's script makes from the same JSON, so the page looks
// the same before and after the script takes over.
#include "web/views/page_render.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "web/convert/audio_format.h"
#include "web/views/markup_text.h"

namespace cuedeck::web {
namespace {

using nlohmann::json;

// Songs of the queue listed at once; the rest fold away, so that a long
// queue leaves what follows it in reach.
constexpr std::size_t kQueueShown = 10;
// The guest's own songs listed at once above the form; the rest fold away.
constexpr std::size_t kYoursShown = 2;

// Every look into the state's JSON goes through here, so a missing name, a null and a parent that
// is no object all come out as a null pointer, and the builders below need one check for the
// three. The pointer leads into `object` and holds only as long as that does.
const json* field(const json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(name);
  return found == object.end() || found->is_null() ? nullptr : &*found;
}

// A value of another type gives an empty string like a missing one; get alone would throw on it.
std::string text_field(const json& object, const char* name) {
  const json* value = field(object, name);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

// Only a JSON true counts; a 1 or the text "true" is false.
bool flag(const json& object, const char* name) {
  const json* value = field(object, name);
  return value && value->is_boolean() && value->get<bool>();
}

std::optional<double> number(const json& object, const char* name) {
  const json* value = field(object, name);
  if (!value || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

// What to call a song: its label from the tags, else the drive's name.
std::string label_of(const json& song) {
  std::string label = text_field(song, "label");
  return label.empty() ? text_field(song, "name") : label;
}

// `text` is escaped here, so callers pass it raw: escaped before, an & would show as &amp;. The
// class goes in as it is and must be a fixed name from the code.
std::string span(const char* css_class, const std::string& text) {
  return "<span class=\"" + std::string(css_class) + "\">" + markup_escaped(text) + "</span>";
}

// Rounds to whole seconds before splitting into minutes, so 59.6 gives "1:00 left" and not "0:60
// left". The zero is put before single digits: 65 gives "1:05 left".
std::string time_left_text(double seconds) {
  const long whole = std::lround(std::max(0.0, seconds));
  const std::string secs = std::to_string(whole % 60);
  return std::to_string(whole / 60) + ":" + (secs.size() < 2 ? "0" : "") + secs + " left";
}

// The song's own text: label, who added it, the guest's mark, `when`, and
// the drive's file name small when the label is another.
std::string song_text(const json& song, const std::string& when) {
  const std::string label = label_of(song);
  std::string out = span("label", label);
  if (const std::string by = text_field(song, "by"); !by.empty()) out += " " + span("by", "added by " + by);
  if (flag(song, "house_pick")) out += " " + span("badge", "the house's pick");
  if (flag(song, "mine")) out += " " + span("badge", "yours");
  if (!when.empty()) out += " " + span("when", when);
  // The `file` field goes first, with the drive's name standing in when it is empty.
  const std::string file = text_field(song, "file").empty() ? text_field(song, "name") : text_field(song, "file");
  // rfind from position 0 asks whether the file name begins with the label. If so it would tell
  // nothing new: "B side.mp3" is left out beside the label "B side".
  if (!file.empty() && file != label && file.rfind(label, 0) != 0) out += " " + span("file", file);
  return out;
}

// The added classes bring their own leading space, so they can follow "song" in any combination.
std::string song_classes(const json& song) {
  return std::string("song") + (flag(song, "mine") ? " mine" : "") + (flag(song, "arriving") ? " arriving" : "");
}

// A song on its way in has its start time too: the intake takes it long
// before its turn.
std::string queue_when(const json& song) {
  // Empty when the estimate is unknown; the texts below then leave out the start.
  const auto starts = number(song, "starts_in");
  const std::string when = starts ? starts_in_text(*starts) : std::string();
  // Held goes before arriving when both are set. With 300 seconds to go it reads "waiting its
  // turn, starts in about 5 minutes".
  if (flag(song, "held")) return when.empty() ? "waiting its turn" : "waiting its turn, starts " + when;
  if (!flag(song, "arriving")) return when;
  return when.empty() ? "on its way in" : "on its way in, starts " + when;
}

// The state's own place wins; without one, the position in the queue counted from 1.
int place_of(const json& song, std::size_t index) {
  const auto place = number(song, "place");
  return place ? static_cast<int>(*place) : static_cast<int>(index + 1);
}

std::string queue_item(const json& song, std::size_t index) {
  return "<li class=\"" + song_classes(song) + "\">" + span("place", std::to_string(place_of(song, index))) +
         "<span class=\"song-text\">" + song_text(song, queue_when(song)) + "</span></li>";
}

// The first ten songs go into an open list and the rest into a folded one. Each item carries its
// place as text, so the eleventh song still says 11 at the head of the second list.
std::string queue_html(const json& state) {
  const json* queue = field(state, "queue");
  if (!queue || !queue->is_array() || queue->empty()) {
    return "<p class=\"note\">The queue is empty: add a song!</p>";
  }
  const json* unlisted = field(state, "queue_not_listed");
  // The sign is checked before the conversion to an unsigned size, where a negative number would
  // become a huge count.
  const std::size_t not_listed =
      unlisted && unlisted->is_number_integer() && unlisted->get<long long>() > 0 ? unlisted->get<std::size_t>() : 0;
  std::string shown = "<ol class=\"songs\">";
  std::string folded;
  for (std::size_t i = 0; i < queue->size(); ++i) (i < kQueueShown ? shown : folded) += queue_item((*queue)[i], i);
  shown += "</ol>";
  if (folded.empty() && not_listed == 0) return shown;
  // Counts the folded songs and those the state only gives a number for: 12 in the queue and 5 not
  // listed make "7 more songs", with the 5 named again in the note.
  const std::size_t more = (queue->size() > kQueueShown ? queue->size() - kQueueShown : 0) + not_listed;
  const std::string note =
      not_listed > 0 ? "<p class=\"note\">and " + std::to_string(not_listed) + " more not listed here</p>" : "";
  return shown + "<details class=\"more\"><summary>" + std::to_string(more) + " more song" + (more == 1 ? "" : "s") +
         "</summary><ol class=\"songs\">" + folded + "</ol>" + note + "</details>";
}

// A state without this field counts as not stopped.
bool stopped(const json& state) { return text_field(state, "jukebox") == "stopped"; }

std::string now_html(const json& state) {
  const json* now = field(state, "now_playing");
  // Looked at before `now_playing`, which may still hold the song that was cut off; that one is
  // then told as the last, not as playing.
  if (stopped(state)) {
    const std::string last = now ? " It was playing " + span("label", label_of(*now)) + "." : std::string();
    return "<p class=\"note\">Nothing: the jukebox is stopped." + last + "</p>";
  }
  if (!now) return "<p class=\"note\">Nothing is playing.</p>";
  const auto left = number(*now, "left");
  // With no time left known the empty text makes song_text drop that part.
  return "<p class=\"" + song_classes(*now) + "\">" + song_text(*now, left ? time_left_text(*left) : "") + "</p>";
}

std::string played_html(const json& state) {
  const json* played = field(state, "recently_played");
  if (!played || !played->is_array() || played->empty()) return "<p class=\"note\">Nothing yet.</p>";
  std::string out = "<ol class=\"songs\">";
  for (const auto& song : *played) {
    const std::string at = text_field(song, "at");
    // Takes hours and minutes out of a stamp such as "12-24-1999 18:12:30": five characters from
    // position 11 give "18:12". A text under 16 characters cannot hold them and shows no time, and
    // substr would throw on one shorter than 11.
    out += "<li class=\"" + song_classes(song) + "\"><span class=\"song-text\">" +
           song_text(song, at.size() >= 16 ? at.substr(11, 5) : "") + "</span></li>";
  }
  return out + "</ol>";
}

// Remove for a guest's waiting song, as a plain form: the answer is the
// page again, with what came of it.
std::string remove_form(const json& song) {
  const std::string id = text_field(song, "id");
  // Without an id the form could not say which song is meant, so there is no button.
  if (id.empty()) return "";
  // The id and the label stand inside quoted attributes, where an unescaped quote would end the
  // value early.
  return " <form class=\"remove-form\" method=\"post\" action=\"/remove\"><input type=\"hidden\" name=\"song\" "
         "value=\"" + markup_escaped(id) + "\"><button class=\"small-button\" type=\"submit\" aria-label=\"Remove " +
         markup_escaped(label_of(song)) + "\">Remove</button></form>";
}

std::string notices_html(const json& state) {
  const json* you = field(state, "you");
  const json* notices = you ? field(*you, "notices") : nullptr;
  if (!notices || !notices->is_array() || notices->empty()) return "";
  std::string out = "<ul class=\"notices\">";
  for (const auto& notice : *notices) {
    // An entry that is no string is passed over; the others still show.
    if (notice.is_string()) out += "<li>" + markup_escaped(notice.get<std::string>()) + "</li>";
  }
  return out + "</ul>";
}

// The guest's own songs with their places, so that one deep in a long
// queue is found at a glance; and what befell songs of theirs that are gone.
std::string yours_html(const json& state) {
  // The items are gathered first, because the fold's summary needs their number before the rest is
  // written.
  std::vector<std::string> items;
  // Left out when the jukebox is stopped, in keeping with now_html, which then says that nothing
  // plays.
  if (const json* now = field(state, "now_playing"); now && flag(*now, "mine") && !stopped(state)) {
    items.push_back("<li>" + span("place", "now") + " " + span("label", label_of(*now)) + "</li>");
  }
  if (const json* queue = field(state, "queue"); queue && queue->is_array()) {
    for (std::size_t i = 0; i < queue->size(); ++i) {
      const json& song = (*queue)[i];
      if (!flag(song, "mine")) continue;
      const std::string when = queue_when(song);
      // `i` counts the whole queue, not just the guest's songs, so the place agrees with the one
      // in the queue's list.
      items.push_back("<li>" + span("place", "No. " + std::to_string(place_of(song, i))) + " " +
                      span("label", label_of(song)) + (when.empty() ? "" : " " + span("when", when)) +
                      remove_form(song) + "</li>");
    }
  }
  const std::string notices = notices_html(state);
  // With nothing to tell, the heading goes too; notices alone still get it, by the return below.
  if (items.empty() && notices.empty()) return "";
  std::string out = "<h2 id=\"yours-title\">Your songs</h2>" + notices;
  if (items.empty()) return out;
  out += "<ul class=\"yours-list\">";
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Reached only with a third item: closes the open list and starts the folded one. Five items
    // give two in view and "3 more of yours".
    if (i == kYoursShown) {
      const std::size_t more = items.size() - kYoursShown;
      out += "</ul><details class=\"more\"><summary>" + std::to_string(more) + " more of yours</summary>"
             "<ul class=\"yours-list\">";
    }
    out += items[i];
  }
  // Closes the fold only if the loop opened it; both tests compare with kYoursShown and must stay
  // in step.
  return out + (items.size() > kYoursShown ? "</ul></details>" : "</ul>");
}

// The two warnings are independent, and both may show.
std::string banner_html(const json& state) {
  std::string out;
  if (stopped(state)) {
    out += "<p>The jukebox is stopped: nothing plays until it is started again. Songs you add wait in the queue.</p>";
  }
  // Only an explicit false warns; a state that does not say whether the folders are there gives no
  // warning.
  if (const json* ready = field(state, "ready"); ready && ready->is_boolean() && !ready->get<bool>()) {
    out += "<p>The jukebox's folders are missing: songs cannot be added now.</p>";
  }
  return out;
}

std::string limits_html(const json& state) {
  const json* you = field(state, "you");
  if (!you) return "";
  const auto per_guest = number(*you, "per_guest").value_or(0);
  const auto max_mb = number(*you, "max_mb").value_or(0);
  const auto waiting = number(*you, "waiting").value_or(0);
  std::string out = "Up to " + std::to_string(std::lround(per_guest)) + " songs waiting at a time, " +
                    std::to_string(std::lround(max_mb)) + " MB each";
  if (waiting > 0) out += " (you have " + std::to_string(std::lround(waiting)) + " waiting)";
  // The sentence is put together raw and escaped once as a whole.
  return markup_escaped(out + ". " + std::string(kTakenFormats) + ".");
}

// The PIN field is wanted only while a PIN is required and this guest has not given it yet; a
// state without `you` asks for none.
bool needs_pin(const json& state) {
  const json* you = field(state, "you");
  return you && flag(*you, "pin_required") && !flag(*you, "pin_accepted");
}

// An accepted song is told by `name`, a refused one by `file` with the reason. Any status but
// accepted counts as refused.
std::string outcome_html(const SongOutcome& outcome) {
  if (outcome.status == SongStatus::accepted) {
    return "<li class=\"result ok\">Added as “" + markup_escaped(outcome.name) + "”</li>";
  }
  return "<li class=\"result refused\">Not added: " + markup_escaped(outcome.file) + ": " + markup_escaped(outcome.reason) +
         "</li>";
}

std::string results_html(const std::optional<UploadReport>& report) {
  // No report means that no form was sent, which differs from a report with no songs in it; that
  // one gets a line below.
  if (!report) return "";
  std::string items;
  for (const auto& outcome : report->outcomes) items += outcome_html(outcome);
  // The API repeats a song's refusal as the request's error; said once here.
  const bool told = std::any_of(report->outcomes.begin(), report->outcomes.end(),
                                [&](const SongOutcome& outcome) { return outcome.reason == report->error; });
  // An error equal to some song's reason is already in the list and is not said twice.
  if (!report->error.empty() && !told) {
    items += "<li class=\"result refused\">Not added: " + markup_escaped(report->error) + "</li>";
  }
  // Only when there is neither a song nor an error to tell: sending the PIN by itself is then a
  // success, not a missing choice of songs.
  if (items.empty() && report->pin_accepted) items = "<li class=\"result ok\">PIN accepted: now add your songs.</li>";
  if (items.empty()) items = "<li class=\"result refused\">No song was chosen.</li>";
  return "<ul class=\"uploads latest\">" + items + "</ul>";
}

// Replaces each <!--@name@--> of the template with its filling; a name
// without one is left empty.
std::string fill(std::string_view page, const std::map<std::string, std::string, std::less<>>& fillings) {
  static constexpr std::string_view kOpen = "<!--@";
  static constexpr std::string_view kClose = "@-->";
  std::string out;
  out.reserve(page.size() * 2);
  while (true) {
    const auto open = page.find(kOpen);
    // A marker that is opened but never closed ends the loop like no marker at all, and the rest
    // goes out as it stands.
    const auto close = open == std::string_view::npos ? open : page.find(kClose, open + kOpen.size());
    if (close == std::string_view::npos) break;
    out += page.substr(0, open);
    // The map's transparent comparison lets the name be looked up as a view, without making a
    // string of it.
    if (const auto found = fillings.find(page.substr(open + kOpen.size(), close - open - kOpen.size()));
        found != fillings.end()) {
      // Goes to the output and not back into `page`, so marker-like text inside a filling is never
      // filled in itself.
      out += found->second;
    }
    // Drops what has been dealt with, so the next search starts at the front and the loop comes to
    // an end.
    page.remove_prefix(close + kClose.size());
  }
  out += page;
  return out;
}

}  // namespace

// Rounds to the nearest minute: 29 seconds is "in under a minute", 30 is already "in about 1
// minute". From 90 minutes on it splits off hours, so 5400 seconds give "in about 1 h 30 min".
std::string starts_in_text(double seconds) {
  const long minutes = std::lround(std::max(0.0, seconds) / 60);
  if (minutes < 1) return "in under a minute";
  if (minutes == 1) return "in about 1 minute";
  if (minutes < 90) return "in about " + std::to_string(minutes) + " minutes";
  return "in about " + std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
}

std::string render_page(std::string_view page, const json& state, const std::optional<UploadReport>& report,
                        std::string_view title, const std::optional<RemovalReport>& removal) {
  // The names must match the template's markers, since one without a match is dropped silently.
  // The title and the removal's text are escaped here; the other texts from outside are escaped by
  // the functions that build their markup, so escaping those results again would show tags as
  // text. The values " hidden", " ok" and " refused" bring a leading space to set them off from
  // what stands before the marker.
  return fill(page, {{"title", markup_escaped(title)},
                     {"banner", banner_html(state)},
                     {"now", now_html(state)},
                     {"yours", yours_html(state)},
                     {"pin-hidden", needs_pin(state) ? "" : " hidden"},
                     {"limits", limits_html(state)},
                     {"results", results_html(report)},
                     {"yours-result-class", removal ? (removal->removed ? " ok" : " refused") : ""},
                     {"yours-result", removal ? markup_escaped(removal->text) : ""},
                     {"queue", queue_html(state)},
                     {"played", played_html(state)}});
}

}  // namespace cuedeck::web
