// The guest book's file: JSON with a format line of its own, so that a
// file of anything else is known for foreign. Reading it back trusts
// nothing: each field is checked for its type and bounds, and any fault
// leaves the book as it was.
#include "web/guests/guest_book.h"

#include <nlohmann/json.hpp>

#include "base/hex.h"
#include "web/guests/nickname.h"

namespace cuedeck::web {
namespace {

using nlohmann::json;

// Turns the whole book into one JSON text and back. Saving walks the maps under the mutex and
// leaves out what means nothing after a restart, such as uploads under way. Loading builds fresh
// maps on the side; its helpers throw at the first fault, load_text turns that into `error`, and
// the book's own maps are replaced only after the last entry has passed.
constexpr std::string_view kFormat = "cuedeck-web guest book";
constexpr int kVersion = 1;
// Texts from tags and guests, bounded as they are when they come.
constexpr std::size_t kMaxTextBytes = 4096;

// The order matters, as key_from reads by position: device 7, inode 100 without a birth time
// becomes [7,100,0].
json key_json(SongKey key) { return json::array({key.device, key.inode, key.born_ns}); }

// A book written before keys had their birth time holds pairs.
SongKey key_from(const json& value) {
  // A pair gets birth time 0, so it equals only a key whose birth time is 0 as well.
  if (!value.is_array() || value.size() < 2 || value.size() > 3) throw std::invalid_argument("a song key is malformed");
  return SongKey{value.at(0).get<std::uint64_t>(), value.at(1).get<std::uint64_t>(),
                 value.size() == 3 ? value.at(2).get<std::int64_t>() : 0};
}

json note_json(const SongNote& note) {
  json out{{"guest", note.guest}, {"given_name", note.given_name}, {"title", note.names.title},
           {"artist", note.names.artist}};
  // Written even when unknown, as null, because note_from throws if the field is missing. The
  // digest is left out when empty, and note_from asks for its presence first.
  out["seconds"] = note.seconds ? json(*note.seconds) : json(nullptr);
  if (!note.audio.empty()) out["audio"] = note.audio;
  return out;
}

// Throws when the field is missing or no string. The bound counts bytes, not characters: 4096
// pass, 4097 do not.
std::string text_from(const json& value, std::string_view field) {
  std::string text = value.at(std::string(field)).get<std::string>();
  if (text.size() > kMaxTextBytes) throw std::invalid_argument(std::string(field) + " is too long");
  return text;
}

SongNote note_from(const json& value) {
  SongNote note;
  note.guest = text_from(value, "guest");
  if (!note.guest.empty() && !GuestBook::is_guest_id(note.guest)) throw std::invalid_argument("a song's guest is no guest id");
  note.given_name = text_from(value, "given_name");
  note.names = TagNames{text_from(value, "title"), text_from(value, "artist")};
  if (value.contains("audio")) {
    note.audio = text_from(value, "audio");
    // A digest that is present must be whole: 64 hex digits. An empty one is refused here, which
    // is why note_json omits it.
    if (note.audio.size() != 64 || !bytes_of_hex(note.audio)) throw std::invalid_argument("a song's audio digest is malformed");
  }
  const json& seconds = value.at("seconds");
  if (!seconds.is_null()) {
    const double length = seconds.get<double>();
    // Put as a negation so that a value which compares false with everything would fail too. 0 is
    // allowed, 1e7 is not.
    if (!(length >= 0 && length < 1e7)) throw std::invalid_argument("a song's length is out of bounds");
    note.seconds = length;
  }
  return note;
}

void require_at_most(const json& list, std::size_t most, const char* what) {
  if (!list.is_array()) throw std::invalid_argument(std::string(what) + " is not a list");
  if (list.size() > most) throw std::invalid_argument(std::string("too many ") + what);
}

}  // namespace

std::string GuestBook::saved_text() const {
  std::lock_guard lock(mutex_);
  return saved_text_locked();
}

// The caller holds mutex_, which cannot be locked twice by one thread; saved_text is the way in
// without it.
std::string GuestBook::saved_text_locked() const {
  json guests = json::array();
  for (const auto& [id, guest] : guests_) {
    if (guest.songs.empty() && !guest.pin_accepted && guest.nickname.empty()) continue;
    json songs = json::array();
    for (const auto& song : guest.songs) songs.push_back(key_json(song.first));
    guests.push_back(json{{"id", id}, {"pin_accepted", guest.pin_accepted}, {"nickname", guest.nickname}, {"songs", songs}});
  }
  json notes = json::array();
  for (const auto& [key, noted] : notes_) {
    json note = note_json(noted.note);
    note["key"] = key_json(key);
    notes.push_back(note);
  }
  json played = json::array();
  // Goes by played_order_, not by the map, so that the list keeps oldest first and load_text can
  // rebuild the order. Each name in it must have its entry in played_, or at() throws.
  for (const auto& name : played_order_) {
    json note = note_json(played_.at(name));
    note["name"] = name;
    played.push_back(note);
  }
  const json book{{"format", kFormat}, {"version", kVersion}, {"guests", guests}, {"songs", notes}, {"played", played}};
  // Names may hold bytes that are not UTF-8; by default dump would throw on them, with `replace`
  // they become the replacement character.
  return book.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

bool GuestBook::load_text(std::string_view text, std::string* error) {
  std::map<GuestId, Guest> guests;
  std::map<SongKey, Noted> notes;
  std::map<std::string, SongNote> played;
  std::deque<std::string> played_order;
  // Steady clock times mean nothing in another run, so everything loaded counts as recorded and
  // seen now.
  const auto now = Clock::now();
  try {
    const json book = json::parse(text);
    if (!book.is_object() || book.value("format", "") != kFormat) throw std::invalid_argument("not a guest book");
    if (book.at("version").get<int>() != kVersion) throw std::invalid_argument("a guest book of another version");
    require_at_most(book.at("guests"), kMaxGuests, "guests");
    for (const json& entry : book.at("guests")) {
      const GuestId id = entry.at("id").get<std::string>();
      if (!is_guest_id(id)) throw std::invalid_argument("a guest id is malformed");
      Guest guest;
      guest.pin_accepted = entry.at("pin_accepted").get<bool>();
      std::string why;
      // An empty nickname must pass here, since guests without one are saved with "".
      const auto nickname = clean_nickname(entry.at("nickname").get<std::string>(), &why);
      if (!nickname) throw std::invalid_argument(why);
      guest.nickname = *nickname;
      require_at_most(entry.at("songs"), kMaxNotes, "songs of a guest");
      for (const json& key : entry.at("songs")) guest.songs[key_from(key)] = now;
      guest.last_seen = now;
      guests[id] = std::move(guest);
    }
    require_at_most(book.at("songs"), kMaxNotes, "songs");
    for (const json& entry : book.at("songs")) notes[key_from(entry.at("key"))] = Noted{note_from(entry), now};
    require_at_most(book.at("played"), kMaxPlayedNames, "played songs");
    for (const json& entry : book.at("played")) {
      const std::string name = text_from(entry, "name");
      // A name listed twice enters the order once, and its later note wins; a second entry would
      // break the match between the order and the map.
      if (!played.contains(name)) played_order.push_back(name);
      played[name] = note_from(entry);
    }
  } catch (const std::exception& fault) {
    *error = std::string("not a guest book this server wrote (") + fault.what() + ")";
    return false;
  }
  // Locked only for the exchange, so parsing a large text holds up no request.
  std::lock_guard lock(mutex_);
  guests_ = std::move(guests);
  notes_ = std::move(notes);
  played_ = std::move(played);
  played_order_ = std::move(played_order);
  return true;
}

}  // namespace cuedeck::web
