// What the page shows of songs and guests, against the real cuedeck-web:
// songs by their tags or the guest's own name, nicknames as "by", each
// song's place and start, the jukebox's state from the history log, the
// guest book across a restart, and the poster's QR code read back by a
// scanner.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <cmath>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/raw_http.h"
#include "support/silent_mpeg_audio.h"
#include "support/web_guest.h"
#include "dos/service_control.h"
#include "support/web_process.h"

namespace cuedeck::testing {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using nlohmann::json;

const std::string kRussian = "\xd0\xa7\xd1\x82\xd0\xbe-\xd1\x82\xd0\xbe \xd1\x85\xd0\xbe\xd1\x80\xd0\xbe\xd1\x88\xd0\xb5\xd0\xb5";
// The UTF-8 form of the artist that the tag test hands to id3v2_tag as UTF-16; change the two
// spellings together or the artist comparison fails.
const std::string kAccents = "Zo\xc3\xab & Beyonc\xc3\xa9";
// A frame of the silent audio: 1152 samples at 44.1 kHz.
constexpr double kFrameSeconds = 1152 / 44100.0;

std::string synchsafe(std::size_t value) {
  std::string out;
  for (int shift = 21; shift >= 0; shift -= 7) out += static_cast<char>((value >> shift) & 0x7f);
  return out;
}

// An ID3v2.4 tag: the title in UTF-8, the artist in UTF-16 with its mark.
std::string id3v2_tag(const std::string& title, const std::u16string& artist) {
  // A frame is its four-letter id, the size of the body alone, two zero flag bytes and the body.
  // The s suffix matters: as a plain literal "\0\0" would end at its first zero and add nothing,
  // shifting the body by two bytes.
  auto frame = [](const std::string& id, const std::string& body) {
    return id + synchsafe(body.size()) + "\0\0"s + body;
  };
  // The first byte names the encoding, 1 for UTF-16 with a byte order mark; ff fe is the mark for
  // low byte first, which the loop must then keep to.
  std::string utf16 = "\x01\xff\xfe"s;
  // Low byte before high: U+00EB goes in as eb 00.
  for (char16_t unit : artist) utf16 += std::string{static_cast<char>(unit & 0xff), static_cast<char>(unit >> 8)};
  // The leading 3 in the title frame says the text is UTF-8.
  const std::string frames = frame("TIT2", "\x03" + title) + frame("TPE1", utf16);
  // Version 4, revision 0, no flags. The size counts the frames without this ten-byte header.
  return "ID3\x04\0\0"s + synchsafe(frames.size()) + frames;
}

// Builds the 128-byte ID3v1 tag, which belongs after the audio. "TAG" and two fields padded to 30
// bytes make 63, and 65 zero bytes fill the rest. Title and artist may have at most 30 bytes each:
// a longer one wraps the unsigned subtraction to a huge count and the string constructor throws.
std::string id3v1_tag(const std::string& title, const std::string& artist) {
  std::string tag = "TAG" + title + std::string(30 - title.size(), '\0') + artist + std::string(30 - artist.size(), '\0');
  return tag + std::string(128 - tag.size(), '\0');
}

// Finds the first song whose field equals the text and returns a reference into the list, so the
// list must outlive its use; a temporary list is good only within the same expression. The songs
// must all carry the field, because indexing a const object does not add a missing key.
const json& song_named(const json& list, const std::string& file, const char* field = "file") {
  for (const auto& song : list) {
    if (song[field] == file) return song;
  }
  static const json none;
  // ASSERT macros need a function returning void, so the failure is recorded here and a null value
  // goes back. Reading a field of that null then throws, which ends the test.
  ADD_FAILURE() << "no song " << file << " in " << list.dump();
  return none;
}

// Puts four songs through the ways a label comes about: ID3v2 tags, ID3v1 tags, the guest's own
// file name, and the bare name of a file in the queue.
TEST(GuestData, SongsShowByTheirTagsElseByTheGuestsOwnName) {
  WebDrive drive;
  // Dropped into the queue by other means: their tags are read here.
  std::ofstream(drive.queue() / "old.mp3", std::ios::binary) << silent_mpeg_audio(40) + id3v1_tag("Caf\xe9", "Bj\xf6rk");
  std::this_thread::sleep_for(20ms);
  std::ofstream(drive.queue() / "Bare Song.mp3", std::ios::binary) << silent_mpeg_audio(40);
  std::this_thread::sleep_for(20ms);
  WebServer server(drive);
  Guest anna(server.port()), ben(server.port());
  // An ID3v2 tag goes before the audio, where the ID3v1 tag above goes after it.
  const std::string tagged = id3v2_tag(kRussian, u"Zo\u00eb & Beyonc\u00e9") + silent_mpeg_audio(100);
  auto answer = anna.upload({{"AUD-20240612-WA0007.mp3", tagged}});
  ASSERT_TRUE(answer && answer->status == 200) << (answer ? answer->body : "no answer");
  answer = anna.upload({{"\xf0\x9f\x8e\x89 Party Anthem.mp3", silent_mpeg_audio(40, 3)}});
  ASSERT_TRUE(answer && answer->status == 200) << (answer ? answer->body : "no answer");

  const json queue = ben.queue()["queue"];
  ASSERT_EQ(queue.size(), 4u) << queue.dump();
  const json& from_tags = song_named(queue, "AUD-20240612-WA0007.mp3");
  EXPECT_EQ(from_tags["title"], kRussian);
  EXPECT_EQ(from_tags["artist"], kAccents);
  EXPECT_EQ(from_tags["label"], kAccents + " \xe2\x80\x93 " + kRussian);
  EXPECT_EQ(from_tags["name"], from_tags["file"]) << "the old field stays";
  // 100 frames of 1152 / 44100 s make about 2.61 s; the tolerance of 0.1 s is just under four
  // frames.
  EXPECT_NEAR(from_tags["seconds"].get<double>(), 100 * kFrameSeconds, 0.1);
  // The drive's name holds a stand-in for the emoji; the label the
  // guest's own name.
  const json& party = song_named(queue, "\xf0\x9f\x8e\x89 Party Anthem", "label");
  // The test checks just the end of the drive's name, leaving open what replaces the emoji.
  EXPECT_TRUE(party["file"].get<std::string>().ends_with(" Party Anthem~98E2D5.mp3")) << party["file"];
  EXPECT_TRUE(party["title"].is_null());
  EXPECT_TRUE(party["by"].is_null());
  const json& old = song_named(queue, "old.mp3");
  // The tag's single Latin-1 bytes f6 and e9 must come out as the UTF-8 pairs c3 b6 and c3 a9.
  EXPECT_EQ(old["label"], "Bj\xc3\xb6rk \xe2\x80\x93 Caf\xc3\xa9") << "ID3v1, Latin-1";
  EXPECT_NEAR(old["seconds"].get<double>(), 40 * kFrameSeconds, 0.1);
  EXPECT_EQ(song_named(queue, "Bare Song.mp3")["label"], "Bare Song");
  for (std::size_t i = 0; i < queue.size(); ++i) EXPECT_EQ(queue[i]["place"], i + 1);
}

TEST(GuestData, NicknamesAreCheckedKeptAndShownBesideTheGuestsSongs) {
  WebDrive drive;
  WebServer server(drive);
  Guest anna(server.port()), ben(server.port());
  // Decoded, the form holds <b>Anna</b> with a space on either side: the answer must have the
  // spaces trimmed and the markup characters kept as they are.
  auto set = anna.post_form("/api/nickname", "nickname=%20%3Cb%3EAnna%3C%2Fb%3E%20");
  ASSERT_TRUE(set);
  EXPECT_EQ(set->status, 200) << set->body;
  EXPECT_EQ(json::parse(set->body)["nickname"], "<b>Anna</b>");
  ASSERT_TRUE(anna.upload({{"a.mp3", silent_mpeg_audio(20)}}));
  ASSERT_TRUE(ben.upload({{"b.mp3", silent_mpeg_audio(20, 2)}}));

  const json seen = ben.queue();
  EXPECT_EQ(song_named(seen["queue"], "a.mp3")["by"], "<b>Anna</b>") << "as text, for the page to show as text";
  EXPECT_TRUE(song_named(seen["queue"], "b.mp3")["by"].is_null());
  EXPECT_TRUE(seen["you"]["nickname"].is_null());
  EXPECT_EQ(anna.queue()["you"]["nickname"], "<b>Anna</b>");

  // A form of the multipart kind works as well.
  httplib::MultipartFormDataItems items = {{"nickname", "Ben \xf0\x9f\x8e\xa7", "", ""}};
  // This request bypasses post_form, so the cookie is passed by hand; it ties the nickname to the
  // guest who uploaded b.mp3.
  auto multipart = ben.client().Post("/api/nickname", {{"Cookie", ben.cookie()}}, items);
  ASSERT_TRUE(multipart);
  EXPECT_EQ(multipart->status, 200) << multipart->body;
  EXPECT_EQ(song_named(anna.queue()["queue"], "b.mp3")["by"], "Ben \xf0\x9f\x8e\xa7");

  // In turn: 33 characters, a line break, a right-to-left override (U+202E), a byte that cannot
  // occur in UTF-8, and a form with no nickname field.
  for (const std::string& refused : {"nickname=" + std::string(33, 'x'), "nickname=two%0Alines"s,
                                     "nickname=%E2%80%AEevil"s, "nickname=bad%FF"s, "name=Anna"s}) {
    auto answer = anna.post_form("/api/nickname", refused);
    ASSERT_TRUE(answer) << refused;
    EXPECT_EQ(answer->status, 400) << refused;
    EXPECT_NE(answer->body.find("\"error\""), std::string::npos) << answer->body;
  }
  EXPECT_EQ(anna.queue()["you"]["nickname"], "<b>Anna</b>") << "a refused one changes nothing";
  // An empty nickname clears the old one, whereas the form without the field was refused above.
  auto cleared = anna.post_form("/api/nickname", "nickname=");
  ASSERT_TRUE(cleared);
  EXPECT_TRUE(json::parse(cleared->body)["nickname"].is_null());
  EXPECT_TRUE(song_named(ben.queue()["queue"], "a.mp3")["by"].is_null());
}

// Writes a time as the history log does, in local time, such as 06-12-2024 21:05:09. The page has
// to read it in the same time zone for the seconds left to come out right.
std::string stamp(std::time_t when) {
  std::tm local{};
  ::localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, "%m-%d-%Y %H:%M:%S", &local);
  return text;
}

// Replaces the whole history at each call, with the log's CRLF line ends. No lines leave an empty
// file, not a missing one.
void write_history(const WebDrive& drive, const std::vector<std::string>& lines) {
  std::ofstream out(drive.queue() / "history.txt", std::ios::binary);
  for (const auto& line : lines) out << line << "\r\n";
}

// Reads the queue again once the shared listing has expired.
json fresh_queue(Guest& guest) {
  std::this_thread::sleep_for(600ms);
  return guest.queue();
}

// Starts with a song 10 seconds into its play, then rewrites the history and takes or drops the
// run lock to move the same server through the other states.
TEST(GuestData, EachSongsPlaceAndStartFromTheSongPlayingAndTheLengthsBeforeIt) {
  WebDrive drive;
  const std::time_t now = std::time(nullptr);
  const std::string started = " ------------Started Cuedeck 1.2------------";
  // 2000 frames last about 52.2 s, so a start 10 s ago leaves about 42.2 s.
  std::ofstream(drive.queue() / "playing" / "playing.mp3", std::ios::binary) << silent_mpeg_audio(2000);
  write_history(drive, {stamp(now - 100) + started, stamp(now - 10) + " Started Playing: Long Song.mp3"});
  for (const char* name : {"one.mp3", "two.mp3", "three.mp3"}) {
    // The three songs are equally long, so the start times checked below hold whichever of them is
    // listed first.
    std::ofstream(drive.queue() / name, std::ios::binary) << silent_mpeg_audio(100);
    std::this_thread::sleep_for(20ms);
  }
  // The service's run lock, held as a running service holds it, from
  // before the page's first listing.
  std::optional<dos::RunLock> service = dos::RunLock::take(drive.root());
  // The lock is held by the test process itself, in an optional so that the cases below can
  // release it with reset().
  ASSERT_EQ(service->outcome(), dos::RunLock::Outcome::taken);
  WebServer server(drive);
  Guest guest(server.port());

  json state = guest.queue();
  EXPECT_EQ(state["jukebox"], "playing");
  const double length = 2000 * kFrameSeconds, song = 100 * kFrameSeconds;
  EXPECT_NEAR(state["now_playing"]["seconds"].get<double>(), length, 0.1);
  const double left = state["now_playing"]["left"].get<double>();
  // The wide tolerance covers the log's whole seconds and the time the test takes to get here.
  EXPECT_NEAR(left, length - 10, 3) << "from the start line's time";
  ASSERT_EQ(state["queue"].size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(state["queue"][i]["place"], i + 1);
    // Measured from the left value of the same answer, so the clock does not enter and 0.01 s is
    // enough. With 42.2 s left the songs start at about 42.2, 44.9 and 47.5 s.
    EXPECT_NEAR(state["queue"][i]["starts_in"].get<double>(), left + static_cast<double>(i) * song, 0.01) << i;
  }

  const struct {
    const char* what;
    std::vector<std::string> history;
    // Whether the run lock is held during the case. "nothing playing" and "stopped while idle"
    // have the same history, so the lock alone makes one idle and the other stopped.
    bool service_runs;
    const char* jukebox;
  } cases[] = {
      {"terminated", {stamp(now - 100) + started, stamp(now - 10) + " Started Playing: Long Song.mp3",
                      stamp(now - 5) + " ------------Terminated Cuedeck 1.2------------"}, false, "stopped"},
      {"the song long outlived", {stamp(now - 1000) + started, stamp(now - 900) + " Started Playing: Long Song.mp3"},
       false, "stopped"},
      {"stopped mid-song, its time not up", {stamp(now - 100) + started, stamp(now - 10) + " Started Playing: Long Song.mp3"},
       false, "stopped"},
      {"nothing playing", {stamp(now - 100) + started, stamp(now - 50) + " Ran out of Mp3's. Waiting for more..."},
       true, "idle"},
      {"stopped while idle", {stamp(now - 100) + started, stamp(now - 50) + " Ran out of Mp3's. Waiting for more..."},
       false, "stopped"},
      {"no history yet, a service just started", {}, true, "idle"},
  };
  for (const auto& c : cases) {
    // The lock carries over from case to case: it is taken again only after an earlier case
    // released it.
    if (c.service_runs && !service) service = dos::RunLock::take(drive.root());
    if (!c.service_runs) service.reset();
    write_history(drive, c.history);
    // write_history has just left an empty file, but this case needs none at all.
    if (c.history.empty()) std::filesystem::remove(drive.queue() / "history.txt");
    // Reading at once could return the listing made for the case before.
    state = fresh_queue(guest);
    EXPECT_EQ(state["jukebox"], c.jukebox) << c.what;
    const json& first = state["queue"][0]["starts_in"];
    if (std::string(c.jukebox) == "idle") {
      // playing.mp3 still lies in its folder here, yet it must not delay the first song when the
      // jukebox is idle.
      EXPECT_EQ(first, 0.0) << c.what;
    } else {
      EXPECT_TRUE(first.is_null()) << c.what << ": no estimate while the jukebox is not running";
    }
  }
}

// Runs two servers one after the other on the same drive and state folder. Guests are known by
// their cookie, so the first server's cookie is carried over to the second.
TEST(GuestData, ARestartOfThePageServerKeepsMarksCountsAndNicknames) {
  WebDrive drive;
  const std::string state = (drive.work() / "state").string();
  const std::vector<std::string> settings = {"CUEDECK_WEB_STATE=" + state, "CUEDECK_WEB_PER_GUEST=2",
                                             "CUEDECK_WEB_PIN=2468"};
  std::string cookie;
  {
    WebServer server(drive, settings);
    Guest anna(server.port());
    anna.queue();
    auto pin = anna.post_form("/api/pin", "pin=2468");
    ASSERT_TRUE(pin && pin->status == 200) << (pin ? pin->body : "no answer");
    ASSERT_EQ(anna.post_form("/api/nickname", "nickname=Anna")->status, 200);
    // The limit is two songs, so this one upload fills it. The second argument gives b.mp3 audio
    // of its own, as the same audio twice would count as a duplicate.
    auto answer = anna.upload({{"Что-то.mp3", silent_mpeg_audio(20)}, {"b.mp3", silent_mpeg_audio(20, 2)}});
    ASSERT_TRUE(answer && answer->status == 200) << (answer ? answer->body : "no answer");
    EXPECT_EQ(anna.queue()["you"]["room"], 0);
    cookie = anna.cookie();
    // Ends the first server, with a clean exit code, before the second one opens the same state
    // folder.
    EXPECT_EQ(server.process().terminate(), 0);
  }
  struct stat info;
  ASSERT_EQ(::stat(state.c_str(), &info), 0);
  // The mask drops the file type and leaves the permission bits: the owner alone may read, write
  // and enter the folder.
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  WebServer again(drive, settings);
  // Anna returns with her old cookie; ben brings none and so comes as a new guest, who must see
  // her songs as not his.
  Guest anna(again.port(), cookie), ben(again.port());
  const json seen = anna.queue();
  ASSERT_EQ(seen["queue"].size(), 2u);
  for (const auto& song : seen["queue"]) EXPECT_EQ(song["mine"], true) << song.dump();
  EXPECT_EQ(seen["you"]["waiting"], 2);
  EXPECT_EQ(seen["you"]["room"], 0);
  EXPECT_EQ(seen["you"]["nickname"], "Anna");
  EXPECT_EQ(seen["you"]["pin_accepted"], true);
  auto refused = anna.upload({{"c.mp3", silent_mpeg_audio(20, 3)}});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 429) << "the limit counts the songs from before the restart";
  const json listed = ben.queue();
  ASSERT_FALSE(listed["queue"].empty()) << listed.dump();
  const json& song = listed["queue"][0];
  EXPECT_EQ(song["by"], "Anna");
  EXPECT_EQ(song["label"], "Что-то") << "the guest's own name, kept too";
  EXPECT_EQ(song["mine"], false);
}

TEST(GuestData, ADamagedGuestBookIsPassedOverWithAJournalLine) {
  WebDrive drive;
  const auto state = drive.work() / "state";
  std::filesystem::create_directories(state);
  // The JSON breaks off inside a key. The temporary stream closes at the end of the statement, so
  // the file is complete on disk before the server starts.
  std::ofstream(state / "guest-book.json") << "{\"format\": \"cuedeck-web guest book\", \"version\": 1, \"gue";
  WebServer server(drive, {"CUEDECK_WEB_STATE=" + state.string()});
  Guest anna(server.port());
  EXPECT_EQ(anna.post_form("/api/nickname", "nickname=Anna")->status, 200);
  // The server is ended first, so that the log and the book read below are final.
  EXPECT_EQ(server.process().terminate(), 0);
  std::ifstream log(drive.work() / "web.log");
  const std::string journal{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
  EXPECT_NE(journal.find("guest book not read"), std::string::npos) << journal;
  std::ifstream book(state / "guest-book.json");
  const std::string text{std::istreambuf_iterator<char>(book), std::istreambuf_iterator<char>()};
  // Matches JSON written without spaces; the damaged text put in above has a space after each
  // colon.
  EXPECT_NE(text.find("\"nickname\":\"Anna\""), std::string::npos) << "replaced by the next change: " << text;
}

// Runs a shell command and returns its standard output. The exit status is dropped and a pipe that
// fails to open gives an empty string, so callers must judge success by the text.
std::string run_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[512];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

// The SVG drawn as a picture and read by a scanner: rsvg-convert
// (librsvg2-bin) and zbarimg (zbar-tools), as scripts/ensure-deps.sh installs.
std::string scanned(const std::filesystem::path& folder, const std::string& svg) {
  std::ofstream(folder / "code.svg") << svg;
  const std::string png = (folder / "code.png").string();
  // The echo runs only if the drawing succeeded, which stands in for the lost exit status. It also
  // catches a failed second call, where the earlier code.png would still be there to scan. Error
  // output is joined in to show in the failure message.
  const std::string drawn = run_output("rsvg-convert -w 400 -o '" + png + "' '" + (folder / "code.svg").string() + "' 2>&1 && echo drawn");
  EXPECT_NE(drawn.find("drawn"), std::string::npos) << drawn;
  // zbarimg ends the text it read with a newline, which is why the callers compare with the
  // address plus "\n".
  return run_output("zbarimg --raw -q '" + png + "' 2>/dev/null");
}

// The title holds an apostrophe, angle brackets and an ampersand to show that the poster escapes
// them.
TEST(GuestData, ThePosterAndItsQrCodeGiveThePagesAddress) {
  WebDrive drive;
  WebServer server(drive, {"CUEDECK_WEB_TITLE=Anna's <Party> & Co"});
  httplib::Client client("127.0.0.1", server.port());
  auto code = client.Get("/qr.svg");
  ASSERT_TRUE(code);
  EXPECT_EQ(code->status, 200);
  EXPECT_EQ(code->get_header_value("Content-Type"), "image/svg+xml; charset=utf-8");
  EXPECT_EQ(scanned(drive.work(), code->body), server.url() + "\n");

  auto poster = client.Get("/poster");
  ASSERT_TRUE(poster);
  EXPECT_EQ(poster->status, 200);
  EXPECT_TRUE(poster->get_header_value("Content-Type").starts_with("text/html"));
  EXPECT_NE(poster->body.find("<h1>Anna&#39;s &lt;Party&gt; &amp; Co</h1>"), std::string::npos) << poster->body;
  // Break points may sit in the address, never inside its parts.
  std::string read_out = poster->body;
  // Erases the five characters of each <wbr> and searches on from the same place, so the address
  // can be compared in one piece.
  for (auto at = read_out.find("<wbr>"); at != std::string::npos; at = read_out.find("<wbr>", at)) read_out.erase(at, 5);
  EXPECT_NE(read_out.find("\"url\">" + server.url() + "</p>"), std::string::npos) << "the address in large type";
  // On the untouched page the breaks must come after the scheme and after the host.
  EXPECT_NE(poster->body.find("http://<wbr>127.0.0.1<wbr>:"), std::string::npos) << poster->body;
  EXPECT_NE(poster->body.find("@page { size: A4"), std::string::npos);
  const auto svg_at = poster->body.find("<svg");
  ASSERT_NE(svg_at, std::string::npos);
  // The 6 is the length of "</svg>", so the closing tag is kept. The piece is drawn on its own, so
  // the inline SVG has to be complete as a separate file.
  const std::string inline_svg = poster->body.substr(svg_at, poster->body.find("</svg>") + 6 - svg_at);
  EXPECT_EQ(scanned(drive.work(), inline_svg), server.url() + "\n");
  // The poster must load nothing else. The search covers the whole page, the inline SVG included,
  // so even a link there would fail it.
  for (const char* fetch : {"src=", "href=", "url("}) EXPECT_EQ(poster->body.find(fetch), std::string::npos) << fetch;
}

}  // namespace
}  // namespace cuedeck::testing
