// Terminal key sequences into key poll texts.

#include "console/key_decoder.h"

#include <gtest/gtest.h>

namespace cuedeck {
namespace {

std::string ext(int scan) { return std::string{'\0', static_cast<char>(scan)}; }

struct KeyCase {
  std::string bytes;
  std::string text;
  std::size_t consumed;
};

std::string shown(std::string_view bytes) {
  std::string out;
  for (const unsigned char c : bytes) {
    if (c == 0x1b) out += "ESC";
    else if (c < 0x20 || c >= 0x7F) out += "<" + std::to_string(c) + ">";
    else out += static_cast<char>(c);
  }
  return out;
}

TEST(KeyDecoderTest, CompleteKeys) {
  const KeyCase cases[] = {
      {"q", "q", 1},
      {"Q", "Q", 1},
      {"qQ", "q", 1},  // one key at a time
      {"\x03", "\x03", 1},  // Ctrl-C is a key
      {"\r", "\r", 1},
      {"\x7f", "\x08", 1},  // Backspace, either byte
      {"\x08", "\x08", 1},
      {std::string(1, '\0'), ext(3), 1},
      // xterm and VT cursor keys, normal and application mode
      {"\x1b[A", ext(72), 3}, {"\x1b[B", ext(80), 3},
      {"\x1b[C", ext(77), 3}, {"\x1b[D", ext(75), 3},
      {"\x1bOA", ext(72), 3}, {"\x1bOD", ext(75), 3},
      {"\x1b[1;5C", ext(77), 6},  // with a modifier
      {"\x1b[H", ext(71), 3}, {"\x1b[F", ext(79), 3},
      {"\x1bOH", ext(71), 3}, {"\x1bOF", ext(79), 3},
      {"\x1b[1~", ext(71), 4}, {"\x1b[4~", ext(79), 4},
      {"\x1b[7~", ext(71), 4}, {"\x1b[8~", ext(79), 4},
      {"\x1b[2~", ext(82), 4}, {"\x1b[3~", ext(83), 4},
      {"\x1b[5~", ext(73), 4}, {"\x1b[6~", ext(81), 4},
      {"\x1b[3;2~", ext(83), 6},
      // function keys
      {"\x1bOP", ext(59), 3}, {"\x1bOQ", ext(60), 3},
      {"\x1bOR", ext(61), 3}, {"\x1bOS", ext(62), 3},
      {"\x1b[1;2P", ext(59), 6},
      {"\x1b[11~", ext(59), 5}, {"\x1b[15~", ext(63), 5},
      {"\x1b[17~", ext(64), 5}, {"\x1b[21~", ext(68), 5},
      {"\x1b[23~", ext(133), 5}, {"\x1b[24~", ext(134), 5},
      {"\x1b[[A", ext(59), 4}, {"\x1b[[E", ext(63), 4},  // Linux console
      {"\x1bOM", "\r", 3},  // keypad Enter
      // SS3 with a modifier (Shift+F2, Ctrl+F1, Shift+Up in some
      // terminals): one key, never a letter left behind to read as Q
      {"\x1bO2Q", ext(60), 4}, {"\x1bO5P", ext(59), 4}, {"\x1bO2A", ext(72), 4},
      {"\x1bO2Xq", "", 4},
      // Alt with a letter is never the letter itself
      {"\x1bq", ext(16), 2}, {"\x1bQ", ext(16), 2},
      {"\x1b" "a", ext(30), 2}, {"\x1bm", ext(50), 2}, {"\x1b" "1", ext(120), 2},
      {"\x1b\x1b[A", "\x1b", 1},
      // sequences with no code are dropped whole, as one key
      {"\x1b[99~q", "", 5},
      {"\x1b[<0;3;4M", "", 9},
      {"\x1b[2Aq", "", 4},
      {"\x1bOXq", "", 3},
      // UTF-8 characters as their code page 437 codes, else dropped
      {"\xc3\xa9", "\x82", 2},   // é
      {"\xc3\x87q", "\x80", 2},  // Ç
      {"\xe2\x96\x88", "\xdb", 3},  // full block
      {"\xe2\x82\xac", "", 3},      // euro sign: none in the code page
      {"\xf0\x9f\x98\x80", "", 4},
      {"\x80q", "", 1},  // a stray continuation byte
      {"\xc3q", "", 1},  // a broken sequence drops only its lead
  };
  for (const KeyCase& c : cases) {
    const auto key = decode_key(c.bytes, false);
    ASSERT_TRUE(key) << shown(c.bytes);
    EXPECT_EQ(key->text, c.text) << shown(c.bytes);
    EXPECT_EQ(key->consumed, c.consumed) << shown(c.bytes);
  }
}

TEST(KeyDecoderTest, UnfinishedSequencesWaitUntilSettled) {
  const KeyCase cases[] = {
      {"\x1b", "\x1b", 1},
      {"\x1b[", "\x1b", 1},
      {"\x1b[1", "\x1b", 1},
      {"\x1b[1;5", "\x1b", 1},
      {"\x1bO", "\x1b", 1},
      {"\x1bO2", "\x1b", 1},
      {"\x1b[[", "\x1b", 1},
      {"\xc3", "", 1},
      {"\xe2\x96", "", 2},
  };
  for (const KeyCase& c : cases) {
    EXPECT_FALSE(decode_key(c.bytes, false)) << shown(c.bytes);
    const auto key = decode_key(c.bytes, true);
    ASSERT_TRUE(key) << shown(c.bytes);
    EXPECT_EQ(key->text, c.text) << shown(c.bytes);
    EXPECT_EQ(key->consumed, c.consumed) << shown(c.bytes);
  }
  EXPECT_FALSE(decode_key("", true));
}

// The idle wait's view: a run of bytes gives one key per call, in order.
TEST(KeyDecoderTest, MixedInputComesOutInOrder) {
  std::string input = "q\x1bOP" "Q\x1b[6~\x7f\xc3\xa9\x03";
  std::vector<std::string> keys;
  while (const auto key = decode_key(input, true)) {
    keys.push_back(key->text);
    input.erase(0, key->consumed);
  }
  const std::vector<std::string> expected = {"q", ext(59), "Q", ext(81),
                                             "\x08", "\x82", "\x03"};
  EXPECT_EQ(keys, expected);
}

}  // namespace
}  // namespace cuedeck
