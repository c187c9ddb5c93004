/*
 * Runs read_field over bytes held in memory and compares whole lists of fields. The helper
 * all_fields reads field after field and turns the run-time error that ends the reading into a
 * last entry such as "#62", so an expected list shows both the fields and how the reading stopped.
 * A table covers the field rules with a buffer larger than its inputs; the later tests put line
 * ends and quotes on refill boundaries, record the size of each read and probe the length limit.
 */
#include "host/field_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "base/run_time_error.h"

namespace cuedeck {
namespace {

// The bytes of a file held in memory; records how much each read asked for.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
  std::size_t read(std::span<std::uint8_t> into) override {
    requests.push_back(into.size());
    // The offset never passes the size, so the subtraction cannot wrap. Once all bytes are handed
    // out n is 0, which FieldInput takes as the end of the file.
    std::size_t n = std::min(into.size(), bytes_.size() - offset_);
    std::memcpy(into.data(), bytes_.data() + offset_, n);
    offset_ += n;
    return n;
  }
  std::vector<std::size_t> requests;

 private:
  std::string bytes_;
  std::size_t offset_ = 0;
};

// Reads fields until none is left; "#62" stands for the closing error.
std::vector<std::string> all_fields(const std::string& bytes,
                                    std::size_t buffer_size = 128) {
  MemorySource source(bytes);
  FieldInput input(source, buffer_size);
  // Mirrors the first read at the opening of a disk file. It counts as a request of its own in the
  // source's record.
  input.fill();
  std::vector<std::string> fields;
  // The bound keeps a reader that never raises from hanging the test; an expected list can hold at
  // most ten entries.
  for (int i = 0; i < 10; ++i) {
    try {
      fields.push_back(read_field(input));
    } catch (const RunTimeError& e) {
      // Reading stops at the first error. After a 62 the end or the Ctrl-Z is still in place, so
      // another read would only raise 62 again.
      fields.push_back("#" + std::to_string(e.number()));
      break;
    }
  }
  return fields;
}

using Fields = std::vector<std::string>;

struct FieldCase {
  const char* what;
  std::string bytes;
  Fields expected;
};

TEST(ReadField, FollowsTheFieldRules) {
  const FieldCase cases[] = {
      {"empty file", "", {"#62"}},
      {"only blanks", "    ", {"#62"}},
      {"first line empty", "\r\nsong.mp3\r\n", {"", "song.mp3", "#62"}},
      {"playlist", "a.mp3\r\nEMPTY\r\n", {"a.mp3", "EMPTY", "#62"}},
      {"last line without end", "good", {"good", "#62"}},
      {"comma ends a field", "Song, Live.mp3\r\n", {"Song", "Live.mp3", "#62"}},
      {"leading blanks dropped", "   EMPTY\r\n", {"EMPTY", "#62"}},
      {"trailing blanks kept", "EMPTY \r\n", {"EMPTY ", "#62"}},
      {"tab is not skipped ahead", "\tx\r\n", {"x", "#62"}},
      {"tab inside joins", "a\tb\r\n", {"ab", "#62"}},
      {"line feed alone runs on", "one\ntwo\r\n", {"onetwo", "#62"}},
      {"CR without LF", "a\rb\r\n", {"a", "b", "#62"}},
      {"CR takes one LF only", "a\r\n\nb\r\n", {"a", "b", "#62"}},
      {"line starting with comma", ",x\r\n", {"", "x", "#62"}},
      {"Ctrl-Z ends the field", "good\x1a" "bad", {"good", "#62"}},
      {"Ctrl-Z after blanks", "  \x1a", {"#62"}},
      {"quoted across lines", "\"a,b\r\nc\"\r\nd", {"a,b\r\nc", "d", "#62"}},
      {"quoted keeps Ctrl-Z", "\"a\x1a" "b\"", {"a\x1a" "b", "#62"}},
      {"quoted then comma", "\"a\" ,b", {"a", "b", "#62"}},
      {"quoted skips blank tab LF", "\"a\" \t\n\r\nb", {"a", "b", "#62"}},
      {"quoted leaves other text", "\"a\"xy\r\n", {"a", "xy", "#62"}},
      {"quote to end of file", "\"abc", {"abc", "#62"}},
      {"empty quoted", "\"\"\r\n", {"", "#62"}},
      {"quote inside unquoted", "a\"b\r\n", {"a\"b", "#62"}},
      {"code page 437 bytes", "\x82t\xe9.mp3\r\n", {"\x82t\xe9.mp3", "#62"}},
  };
  for (const FieldCase& c : cases) {
    EXPECT_EQ(all_fields(c.bytes), c.expected) << c.what;
  }
}

TEST(ReadField, CrossesBufferRefills) {
  const std::string line(300, 'n');
  // With 128-byte buffers the 300 characters arrive as 128, 128 and 44, so one field is gathered
  // across two refills.
  EXPECT_EQ(all_fields(line + "\r\nEMPTY\r\n"), (Fields{line, "EMPTY", "#62"}));

  // A CR at the last byte of one buffer and its LF at the first of the next.
  const std::string first(127, 'a');
  EXPECT_EQ(all_fields(first + "\r\nb"), (Fields{first, "b", "#62"}));

  // A quoted field whose closing quote opens the next buffer.
  const std::string quoted = "\"" + std::string(127, 'q');
  EXPECT_EQ(all_fields(quoted + "\",z"),
            (Fields{std::string(127, 'q'), "z", "#62"}));

  // Every rule again with a one-byte buffer: each byte is a refill.
  EXPECT_EQ(all_fields("  \"a,b\" \n,c\td\ne\r\n\x1a", 1),
            (Fields{"a,b", "cde", "#62"}));
}

TEST(ReadField, ReadsTheFileABufferAtATime) {
  MemorySource source(std::string(300, 'x'));
  FieldInput input(source, 128);
  input.fill();
  EXPECT_EQ(read_field(input).size(), 300u);
  // The reads return 128, 128, 44 and 0 bytes. The fourth is needed because a short read does not
  // mean the end; only a read of 0 does.
  EXPECT_EQ(source.requests, (std::vector<std::size_t>{128, 128, 128, 128}));
}

TEST(ReadField, LimitsAFieldTo32750Characters) {
  const std::string longest(kFieldLimit, 'x');
  EXPECT_EQ(all_fields(longest), (Fields{longest, "#62"}));
  // Tab and line feed are dropped before the length check, so a field already at the limit may
  // still be followed by them.
  EXPECT_EQ(all_fields(longest + "\t\n\r\n"), (Fields{longest, "#62"}));
  // The 32,751st character raises before the field is returned, so the partial text is lost and
  // the error is the only entry.
  EXPECT_EQ(all_fields(longest + "x"), (Fields{"#15"}));
  EXPECT_EQ(all_fields("\"" + longest + "x\""), (Fields{"#15"}));
}

}  // namespace
}  // namespace cuedeck
