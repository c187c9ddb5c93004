// Guest file names made into song names: the table of hostile and awkward
// names, the limits, numbering, and the rules every result keeps (checked
// on random bytes too).
#include "web/uploads/song_name.h"

#include <gtest/gtest.h>

#include <random>

#include "base/utf8.h"

namespace cuedeck::web {
namespace {

// Invalid UTF-8 gives SIZE_MAX, so one comparison with a limit checks both the length and the
// encoding.
std::size_t code_points(const std::string& text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) {
    char32_t c = 0;
    const std::size_t length = decode_utf8(text, pos, c);
    if (length == 0) return SIZE_MAX;  // not valid UTF-8
    pos += length;
  }
  return count;
}

// `times` counts pieces, not bytes: a piece may be one character of several bytes.
std::string repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// What every song name must be, whatever the guest sent.
void expect_safe(const std::string& name, const std::string& from) {
  // Adds the sent and resulting names to each failure below, which would otherwise not tell which
  // input caused it.
  SCOPED_TRACE("from \"" + from + "\": \"" + name + "\"");
  EXPECT_TRUE(name.ends_with(".mp3"));
  // Longer than ".mp3" alone, so there is a stem as well.
  EXPECT_GT(name.size(), 4u);
  EXPECT_NE(name.front(), '.');
  EXPECT_NE(name.front(), ' ');
  EXPECT_EQ(name.find_first_of("/\\*?:\"<>|"), std::string::npos);
  // Read as unsigned char, because where char is signed the bytes of non-ASCII letters would be
  // negative and count as below 0x20.
  for (unsigned char c : name) EXPECT_FALSE(c < 0x20 || c == 0x7f);
  const std::size_t characters = code_points(name);
  EXPECT_LE(characters, kMaxNameCharacters);  // also fails on invalid UTF-8
  EXPECT_LE(name.size(), kMaxNameBytes);
}

TEST(SongName, CleansWhatGuestsSend) {
  using namespace std::string_literals;
  // `sent` is a std::string so that a row can hold a zero byte, written with the s suffix. The
  // literal "\xff\xfe" "abc.mp3" is split because a hex escape would otherwise take in the letters
  // a, b and c as further digits.
  const struct {
    std::string sent;
    std::string name;
  } cases[] = {
      {"Song.mp3", "Song.mp3"},
      {"../x.mp3", "x.mp3"},
      {"../../etc/passwd", "passwd.mp3"},
      {"/absolute/path/to/Tune.mp3", "Tune.mp3"},
      {"C:\\Users\\guest\\Music\\Loud.MP3", "Loud.mp3"},
      {"a\0b.mp3"s, "ab.mp3"},
      {"line\nbreak\tand\rreturn.mp3", "linebreakandreturn.mp3"},
      {"bell\x07\x1b[31m.mp3", "bell[31m.mp3"},
      {"no extension", "no extension.mp3"},
      {"song.wav", "song.wav.mp3"},
      {"double.mp3.mp3", "double.mp3.mp3"},
      {".hidden.mp3", "hidden.mp3"},
      {".cuedeck-web-1234.part", "cuedeck-web-1234.part.mp3"},
      {"", "song.mp3"},
      {".mp3", "song.mp3"},
      {"..mp3", "song.mp3"},
      {"...", "song.mp3"},
      {"dir/", "song.mp3"},
      {"  spaced out  .mp3", "spaced out.mp3"},
      {"a*b?c:d|e\"f<g>h.mp3", "a_b_c_d_e_f_g_h.mp3"},
      {"\xff\xfe" "abc.mp3", "__abc.mp3"},
      {"caf\xc3\xa9 \xd0\x9c\xd0\xb8\xd1\x80.mp3", "caf\xc3\xa9 \xd0\x9c\xd0\xb8\xd1\x80.mp3"},
      // A right-to-left override would show "evil" + "3pm.gnp" reversed.
      {"evil\xe2\x80\xaegnp.mp3", "evilgnp.mp3"},
      {"overlong \xc0\xaf slash.mp3", "overlong __ slash.mp3"},
  };
  for (const auto& c : cases) {
    const std::string name = clean_song_name(c.sent);
    EXPECT_EQ(name, c.name) << "from \"" << c.sent << "\"";
    expect_safe(name, c.sent);
  }
}

TEST(SongName, LongNamesAreCutToTheLimitsAndKeepTheExtension) {
  // The extension takes 4 of the 120 characters and 4 of the 240 bytes, leaving 116 and 236.
  // Two-byte characters need 116 * 2 = 232 bytes and reach the character limit first; four-byte
  // ones reach the byte limit at 236 / 4 = 59.
  const struct {
    std::string piece;
    std::size_t kept;  // pieces left before ".mp3"
  } cases[] = {
      {"a", 116},      // 120 characters
      {"\xc3\xa9", 116},  // 2 bytes each: still the character limit
      {"\xf0\x9f\x98\x80", 59},  // 4 bytes each: the byte limit, 236 bytes
  };
  for (const auto& c : cases) {
    // Sent with or without the extension, the name must come out the same: it is taken off before
    // the cut and added after it, so it never uses up the stem's room.
    for (const std::string& tail : {std::string(".mp3"), std::string()}) {
      const std::string sent = repeated(c.piece, 1000) + tail;
      const std::string name = clean_song_name(sent);
      EXPECT_EQ(name, repeated(c.piece, static_cast<int>(c.kept)) + ".mp3");
      expect_safe(name, "1000 x " + c.piece);
    }
  }
  // A cut inside a run of blanks does not leave the stem ending in one.
  EXPECT_EQ(clean_song_name(std::string(114, 'x') + "     tail.mp3"), std::string(114, 'x') + ".mp3");
}

TEST(SongName, NumberedNamesStayInTheLimits) {
  EXPECT_EQ(numbered_song_name("Song.mp3", 2), "Song-2.mp3");
  EXPECT_EQ(numbered_song_name("Song.mp3", 17), "Song-17.mp3");
  // Already at the limit with 116 letters and ".mp3", so the three characters of "-12" must come
  // out of the stem, which leaves 113.
  const std::string longest = clean_song_name(std::string(500, 'a'));
  const std::string numbered = numbered_song_name(longest, 12);
  EXPECT_EQ(numbered, std::string(113, 'a') + "-12.mp3");
  expect_safe(numbered, "longest, numbered");
}

TEST(SongName, RandomBytesAlwaysGiveASafeName) {
  // The fixed seed gives the same names on each run with the same standard library, so a failure
  // can be repeated.
  std::mt19937 random(15);
  // Lengths run from the empty name to well past the 240-byte limit. The bytes are drawn as int
  // because the distribution is not defined for char types.
  std::uniform_int_distribution<int> byte(0, 255), length(0, 400);
  for (int round = 0; round < 2000; ++round) {
    std::string sent(static_cast<std::size_t>(length(random)), '\0');
    for (char& c : sent) c = static_cast<char>(byte(random));
    expect_safe(clean_song_name(sent), "random bytes");
  }
}

}  // namespace
}  // namespace cuedeck::web

namespace cuedeck::web {
namespace {

TEST(ShownSongName, TheGuestsOwnName) {
  // Where clean_song_name would differ, these rows show how: punctuation stays, an invalid byte
  // becomes U+FFFD instead of "_", and a name with nothing left stays empty rather than becoming
  // "song".
  const struct {
    std::string sent;
    std::string shown;
  } cases[] = {
      {"\xd0\xa7\xd1\x82\xd0\xbe-\xd1\x82\xd0\xbe \xd1\x85\xd0\xbe\xd1\x80\xd0\xbe\xd1\x88\xd0\xb5\xd0\xb5.mp3",
       "\xd0\xa7\xd1\x82\xd0\xbe-\xd1\x82\xd0\xbe \xd1\x85\xd0\xbe\xd1\x80\xd0\xbe\xd1\x88\xd0\xb5\xd0\xb5"},
      {"\xf0\x9f\x8e\x89 Party Anthem.MP3", "\xf0\x9f\x8e\x89 Party Anthem"},
      {"C:\\Users\\me\\Music\\What? Why: \"Now\".mp3", "What? Why: \"Now\""},  // kept as the guest wrote it
      {"  spaced .mp3  ", "spaced"},
      {"evil\xe2\x80\xaegpj.mp3", "evilgpj"},
      {"tab\tand\x1b[31mred.mp3", "taband[31mred"},
      {"bad\xff.mp3", "bad\xef\xbf\xbd"},
      {"song.ogg", "song.ogg"},
      {".mp3", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(shown_song_name(c.sent), c.shown) << c.sent;
  // 500 two-byte characters are cut by count, not by bytes. The exact match also proves the result
  // valid UTF-8, since code_points would return SIZE_MAX otherwise.
  EXPECT_EQ(code_points(shown_song_name(repeated("\xc3\xa9", 500) + ".mp3")), kMaxNameCharacters);
}

}  // namespace
}  // namespace cuedeck::web
