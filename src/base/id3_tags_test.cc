// ID3 names from tags built here byte by byte: each version's layout, the
// text encodings (Cyrillic, accents and emoji among them), unsynchronised
// tags and frames, and damaged or oversized tags, which must cost only a
// few small reads.
#include "base/id3_tags.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "base/utf8.h"

namespace cuedeck {
namespace {

using namespace std::string_literals;

// The same 14 characters as kRussian16, in UTF-8: twelve two-byte letters, a hyphen and a space
// make 26 bytes. Change the two together.
const std::string kRussian = "\xd0\xa7\xd1\x82\xd0\xbe-\xd1\x82\xd0\xbe \xd1\x85\xd0\xbe\xd1\x80\xd0\xbe\xd1\x88\xd0\xb5\xd0\xb5";
const std::u16string kRussian16 = u"\u0427\u0442\u043e-\u0442\u043e \u0445\u043e\u0440\u043e\u0448\u0435\u0435";
const std::string kParty = "\xf0\x9f\x8e\x89 Party Anthem";

std::string big_endian(std::uint32_t value, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

// Spreads the low 28 bits over four bytes of seven, so no byte has its top bit set. 300 is 2 * 128
// + 44 and becomes 00 00 02 2C; a value of 2^28 or more would lose its upper bits.
std::string synchsafe(std::uint32_t value) {
  std::string out;
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>((value >> (7 * i)) & 0x7F));
  return out;
}

std::string utf16(const std::u16string& text, bool little, bool bom) {
  std::string out;
  auto put = [&](char16_t unit) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    out += little ? std::string{low, high} : std::string{high, low};
  };
  if (bom) put(0xFEFF);
  for (char16_t unit : text) put(unit);
  return out;
}

// A version 2 frame has a three-letter id, a three-byte size and no flags, so `format` is ignored.
// Later versions store `format` as the second flag byte. The id's length is not checked, so
// callers must match it to the version.
std::string frame(int version, const std::string& id, const std::string& body, std::uint8_t format = 0) {
  if (version == 2) return id + big_endian(static_cast<std::uint32_t>(body.size()), 3) + body;
  const auto size = static_cast<std::uint32_t>(body.size());
  return id + (version == 4 ? synchsafe(size) : big_endian(size, 4)) + "\0"s + static_cast<char>(format) + body;
}

// The stated size leaves out the ten header bytes and counts `frames` as passed, so unsynchronised
// frames must come with their zeros already in.
std::string tag(int version, const std::string& frames, std::uint8_t flags = 0) {
  return "ID3"s + static_cast<char>(version) + "\0"s + static_cast<char>(flags) +
         synchsafe(static_cast<std::uint32_t>(frames.size())) + frames;
}

// A 0x00 after every 0xFF, as an unsynchronising writer stores it.
std::string unsynchronised(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    out.push_back(c);
    if (static_cast<unsigned char>(c) == 0xFF) out.push_back('\0');
  }
  return out;
}

// Serves a file from memory and adds up what the reader asks for. The counts are never reset, so
// each measurement needs a fresh object.
struct CountedReads {
  std::string file;
  std::size_t calls = 0;
  std::size_t bytes = 0;
  TagNames names() {
    return read_id3v2_names([this](std::uint64_t offset, std::size_t size) -> std::string {
      ++calls;
      // Counts the size asked for, not the bytes returned, so a huge request shows even when the
      // file is short.
      bytes += size;
      return offset < file.size() ? file.substr(static_cast<std::size_t>(offset), size) : std::string();
    });
  }
};

TagNames names_of(const std::string& file) { return CountedReads{file}.names(); }

// The length is ten header bytes plus the stated size, so 300 gives 310, and a footer adds ten
// more. Comparing optionals keeps 0 (no tag) apart from nullopt (a tag whose end is unknown).
TEST(Id3v2TagLength, HeaderFooterAndBrokenHeaders) {
  const struct {
    const char* what;
    std::string head;
    std::optional<std::uint64_t> length;
  } cases[] = {
      {"no tag", "\xff\xfb\x90\x00 and more bytes"s, 0},
      {"too short to be one", "ID3\x04\x00"s, 0},
      {"a tag of 300 bytes", "ID3\x03\x00\x00"s + synchsafe(300), 310},
      {"the largest size", "ID3\x04\x00\x00"s + synchsafe(0x0FFFFFFF), 10 + 0x0FFFFFFFull},
      {"a footer", "ID3\x04\x00\x10"s + synchsafe(300), 320},
      {"a size byte with its top bit", "ID3\x04\x00\x00\x00\x00\x80\x00"s, std::nullopt},
      {"version 0xFF", "ID3\xff\x00\x00"s + synchsafe(300), std::nullopt},
      {"revision 0xFF", "ID3\x04\xff\x00"s + synchsafe(300), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(id3v2_tag_length(c.head), c.length) << c.what;
}

TEST(Id3FrameText, Encodings) {
  struct Case { const char* what; std::string body; std::string text; };
  // Literals such as "\xc3\x87" "a va" are split because the hex escape would take the a as
  // another digit. A lone surrogate or bad byte becomes U+FFFD (EF BF BD), a control becomes a
  // space, and a final NUL adds no empty value.
  const Case cases[] = {
      {"Latin-1 accents", "\0Caf\xe9 Cr\xe8me"s, "Caf\xc3\xa9 Cr\xc3\xa8me"},
      {"UTF-16, little-endian mark", "\x01"s + utf16(kRussian16, true, true), kRussian},
      {"UTF-16, big-endian mark", "\x01"s + utf16(kRussian16, false, true), kRussian},
      {"UTF-16 without a mark, little-endian", "\x01"s + utf16(u"\u00c7a va", true, false), "\xc3\x87" "a va"},
      {"UTF-16 without a mark, big-endian", "\x01"s + utf16(u"\u00c7a va", false, false), "\xc3\x87" "a va"},
      {"UTF-16BE", "\x02"s + utf16(kRussian16, false, false), kRussian},
      {"UTF-8 emoji", "\x03"s + kParty, kParty},
      {"UTF-16 surrogate pair", "\x01"s + utf16(u"\U0001F389 Party Anthem", true, true), kParty},
      {"lone surrogate", "\x02"s + utf16(u"a", false, false) + "\xd8\x00"s, "a\xef\xbf\xbd"},
      {"invalid UTF-8", "\x03" "bad\xff" "x"s, "bad\xef\xbf\xbdx"},
      {"several values", "\x00" "One\0Two\0"s, "One / Two"},
      {"UTF-16 values, each with its mark", "\x01"s + utf16(u"A", true, true) + "\0\0"s + utf16(u"B", false, true),
       "A / B"},
      {"controls and padding", "\x03  a\x1b[2J\tb  \0\0\0"s, "a [2J b"},
      {"unknown encoding", "\x07title"s, ""},
      {"no text", "\x00"s, ""},
      {"empty body", ""s, ""},
      {"odd UTF-16 byte", "\x01\xff\xfe" "A\0B"s, "A"},
  };
  for (const Case& c : cases) EXPECT_EQ(id3_frame_text(c.body), c.text) << c.what;
}

TEST(Id3v2Names, Versions) {
  const std::string latin = "\0"s;
  struct Case { const char* what; std::string file; TagNames names; };
  // The 2.3 extended header's size of 6 leaves out its own four bytes, while 2.4's 6 includes
  // them, so only two bytes follow there. A plain size of 200 holds the byte C8, whose top bit no
  // synchsafe size has; it must be read as one encoding byte and 199 letters.
  const Case cases[] = {
      {"2.3", tag(3, frame(3, "TIT2", latin + "Title") + frame(3, "TPE1", latin + "Artist")), {"Title", "Artist"}},
      {"2.2", tag(2, frame(2, "TT2", latin + "Old") + frame(2, "TP1", latin + "Timer")), {"Old", "Timer"}},
      {"2.4 UTF-8", tag(4, frame(4, "TPE1", "\x03"s + kRussian) + frame(4, "TIT2", "\x03"s + kParty)),
       {kParty, kRussian}},
      {"album artist when no artist", tag(3, frame(3, "TPE2", latin + "Band") + frame(3, "TIT2", latin + "T")),
       {"T", "Band"}},
      {"first of two titles", tag(3, frame(3, "TIT2", latin + "One") + frame(3, "TIT2", latin + "Two")), {"One", ""}},
      {"padding ends the frames", tag(3, frame(3, "TIT2", latin + "T") + std::string(64, '\0')), {"T", ""}},
      {"2.3 extended header", tag(3, big_endian(6, 4) + std::string(6, '\0') + frame(3, "TIT2", latin + "X"), 0x40),
       {"X", ""}},
      {"2.4 extended header", tag(4, synchsafe(6) + "\x01\0"s + frame(4, "TIT2", latin + "Y"), 0x40), {"Y", ""}},
      {"2.4 data length indicator", tag(4, frame(4, "TIT2", big_endian(6, 4) + latin + "Long", 0x01)), {"Long", ""}},
      {"2.3 compressed frame passed over",
       tag(3, frame(3, "TIT2", "xxxx\x78\x9c"s, 0x80) + frame(3, "TPE1", latin + "A")), {"", "A"}},
      {"2.4 plain frame sizes", tag(4, "TIT2"s + big_endian(200, 4) + "\0\0"s + latin + std::string(199, 'z')),
       {std::string(199, 'z'), ""}},
      {"no tag", "\xff\xfb\x90\x64" + std::string(100, '\0'), {}},
      {"version 5", "ID3\x05\0\0"s + synchsafe(20) + frame(4, "TIT2", latin + "T"), {}},
      {"size with a top bit", "ID3\x03\0\0\x80\0\0\x10"s + frame(3, "TIT2", latin + "T"), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(names_of(c.file), c.names) << c.what;
}

TEST(Id3v2Names, Unsynchronisation) {
  // A Latin-1 "ÿ" is 0xFF: unsynchronised, a 0x00 follows it in the file.
  const std::string title = "\0\xff" "t\xe9"s;
  // Frame sizes are taken before the zeros go in: the title frame states 4 bytes but stores 5. A
  // reader stepping over stored bytes would look for TPE1 one byte too early, so the zeros must be
  // removed before the frames are walked.
  const std::string frames = frame(3, "TIT2", title) + frame(3, "TPE1", "\0\xff\xff"s);
  const std::string whole = tag(3, unsynchronised(frames), 0x80);
  EXPECT_EQ(names_of(whole), (TagNames{"\xc3\xbft\xc3\xa9", "\xc3\xbf\xc3\xbf"})) << "2.3, the whole tag";
  const std::string frames2 = frame(2, "TT2", title);
  EXPECT_EQ(names_of(tag(2, unsynchronised(frames2), 0x80)).title, "\xc3\xbft\xc3\xa9") << "2.2";
  // ID3v2.4 sizes count the stored bytes; the flag is on the frame.
  const std::string body = unsynchronised(title);
  EXPECT_EQ(names_of(tag(4, frame(4, "TIT2", body, 0x02))).title, "\xc3\xbft\xc3\xa9") << "2.4, one frame";
  EXPECT_EQ(names_of(tag(4, frame(4, "TIT2", body), 0x80)).title, "\xc3\xbft\xc3\xa9") << "2.4, the tag's flag";
}

TEST(Id3v2Names, DamagedTagsKeepWhatCameBefore) {
  const std::string good = frame(3, "TIT2", "\0Good"s);
  struct Case { const char* what; std::string file; TagNames names; };
  // `good` takes 15 bytes, so the cut at 30 leaves the ten-byte tag header, the whole title and
  // five bytes of the next frame's header. The frame that claims 5000 bytes holds two, and its
  // text must be dropped.
  const Case cases[] = {
      {"frame past the tag's end", tag(3, good + "TPE1"s + big_endian(5000, 4) + "\0\0\0A"s), {"Good", ""}},
      {"tag past the file's end", tag(3, good + frame(3, "TPE1", "\0A"s) + std::string(100, 'x')).substr(0, 30),
       {"Good", ""}},
      {"garbage frame id", tag(3, good + "t\x01pe" + std::string(20, 'x')), {"Good", ""}},
      {"empty tag", tag(3, ""), {}},
      {"header only", "ID3\x03"s, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(names_of(c.file), c.names) << c.what;
}

TEST(Id3v2Names, OversizedTagsCostFewReads) {
  // A cover picture of 3 MB before the names: passed over unread.
  CountedReads cover{tag(4, frame(4, "APIC", std::string(3 << 20, 'p')) + frame(4, "TIT2", "\x03" "After"s))};
  EXPECT_EQ(cover.names().title, "After");
  // Reading the picture would add 3,145,728 bytes to the count, so this bound shows it was stepped
  // over by its size.
  EXPECT_LT(cover.bytes, 4096u);

  // A title that claims 200 MB of a tag that claims 250 MB.
  CountedReads huge{"ID3\x04\0\0"s + synchsafe(250u << 20) + "TIT2"s + synchsafe(200u << 20) + "\0\0\x03" "Hi"s};
  EXPECT_EQ(huge.names().title, "Hi");
  // The file ends after "Hi", but the count is of bytes asked for, so a request sized by the
  // claimed 200 MB would fail here. The 64 leaves room for headers.
  EXPECT_LE(huge.bytes, kId3MostTextBytes + 64);

  // Frames without end: only so many are looked at.
  std::string many;
  for (int i = 0; i < 5000; ++i) many += frame(3, "TXXX", "");
  CountedReads endless{tag(3, many + frame(3, "TIT2", "\0Late"s))};
  // The title sits behind 5000 empty frames, far past the 256 looked at, so it must stay unfound.
  EXPECT_EQ(endless.names().title, "");
  EXPECT_LE(endless.calls, static_cast<std::size_t>(kId3MostFrames) + 2);

  // An unsynchronised 2.3 tag is read whole, up to its bound.
  CountedReads unsync{tag(3, frame(3, "TIT2", "\0T"s) + std::string(1 << 20, 'u'), 0x80)};
  EXPECT_EQ(unsync.names().title, "T");
  EXPECT_LE(unsync.bytes, kId3MostUnsynchronisedBytes + 64);
}

// False for text that decode_utf8 rejects or that has a character below U+0020; DEL and C1
// controls are not looked for. Empty text passes.
bool valid_utf8(const std::string& text) {
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t cp = 0;
    const std::size_t length = decode_utf8(text, pos, cp);
    if (length == 0 || cp < 0x20) return false;
    pos += length;
  }
  return true;
}

// Random tags of every version, flag and encoding: whatever they hold, the
// names are valid UTF-8 without controls, and the reads stay few.
TEST(Id3v2Names, RandomTagsGiveValidTextAndFewReads) {
  std::mt19937 random(22);
  for (int round = 0; round < 3000; ++round) {
    std::string file = "ID3"s + static_cast<char>(2 + round % 3) + "\0"s + static_cast<char>(random() & 0xE0);
    // Chosen apart from the frames, so the tag may end inside a frame or claim more than the file
    // has.
    file += synchsafe(static_cast<std::uint32_t>(random() % 100000));
    const std::string ids[] = {"TIT2", "TPE1", "TPE2", "TT2", "TP1", "APIC"};
    for (int frames = static_cast<int>(random() % 6); frames > 0; --frames) {
      std::string body(random() % 300, '\0');
      for (char& c : body) c = static_cast<char>(random());
      // Encoding bytes 0 to 4: the four known ones and one unknown.
      if (!body.empty()) body[0] = static_cast<char>(random() % 5);
      const int version = 2 + round % 3;
      std::string id = ids[random() % 6];
      // Only version 2 ids are corrected; a three-letter id in a later version stays and shifts
      // the header fields after it by a byte.
      if (version == 2) id = id.size() == 3 ? id : "TT2";
      file += frame(version, id, body, static_cast<std::uint8_t>(random()));
    }
    // Done whatever the flags say, so zeros may come without the flag and the flag without zeros.
    if (random() % 4 == 0) file = unsynchronised(file);
    CountedReads reads{file};
    const TagNames names = reads.names();
    ASSERT_TRUE(valid_utf8(names.title) && valid_utf8(names.artist)) << round;
    // The bound is 262,144 + 6144 + 5120 = 273,408 bytes, for a whole-tag read, three texts and
    // twenty bytes a frame.
    ASSERT_LE(reads.bytes, kId3MostUnsynchronisedBytes + 3 * kId3MostTextBytes + 20 * kId3MostFrames) << round;
  }
}

// Lays out 3 + 30 + 30 bytes and fills the other 65 with NULs. A title or artist over 30 bytes
// would wrap the unsigned subtraction, and std::string would throw.
std::string id3v1(const std::string& title, const std::string& artist) {
  std::string out = "TAG" + title + std::string(30 - title.size(), '\0') + artist + std::string(30 - artist.size(), '\0');
  return out + std::string(128 - out.size(), '\0');
}

TEST(Id3v1Names, Fields) {
  struct Case { const char* what; std::string bytes; TagNames names; };
  // Bytes ahead of the tag are ignored, so 136 bytes work while 127 do not. A field filled to 30
  // bytes has no NUL to end it, and trailing blanks are dropped.
  const Case cases[] = {
      {"Latin-1", "audio..." + id3v1("Caf\xe9", "Bj\xf6rk"), {"Caf\xc3\xa9", "Bj\xc3\xb6rk"}},
      {"UTF-8 in the fields", id3v1(kRussian.substr(0, 26), "\xc3\x89" "dith"), {kRussian.substr(0, 26), "\xc3\x89" "dith"}},
      {"fields without NUL", id3v1(std::string(30, 'T'), std::string(30, 'A')), {std::string(30, 'T'), std::string(30, 'A')}},
      {"blank padding", id3v1("Song   ", "  "), {"Song", ""}},
      {"no tag", std::string(128, 'x'), {}},
      {"too short", id3v1("Song", "A").substr(1), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_id3v1_names(c.bytes), c.names) << c.what;
}

TEST(PreferNames, PerField) {
  EXPECT_EQ(prefer_names({"T2", ""}, {"T1", "A1"}), (TagNames{"T2", "A1"}));
  EXPECT_EQ(prefer_names({}, {}), TagNames{});
}

}  // namespace
}  // namespace cuedeck
