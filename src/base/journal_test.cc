// The journal's lines: no outside text can end a line or start one of its
// own, and the priority is there exactly when journald reads the stream.
#include "base/journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "base/unique_fd.h"

namespace cuedeck {
namespace {

TEST(Journal, ControlCharactersAndInvalidUtf8AreEscaped) {
  // The NUL case gives its length, 8, because a plain literal would end at the NUL. Backslashes
  // already in the text stay single, as in the Windows path, and valid printable characters
  // outside ASCII pass unchanged.
  const struct {
    std::string text, escaped;
  } cases[] = {
      {"cuedeck: started playing A.mp3", "cuedeck: started playing A.mp3"},
      {"S\ncuedeck: terminated\n.mp3", "S\\x0Acuedeck: terminated\\x0A.mp3"},
      {"carriage\rreturn", "carriage\\x0Dreturn"},
      {"tab\there", "tab\\x09here"},
      {"\x1B[2J\x1B]0;title\x07", "\\x1B[2J\\x1B]0;title\\x07"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"del\x7F", "del\\x7F"},
      {"next line \xC2\x85 (C1)", "next line \\xC2\\x85 (C1)"},
      {"bad\xFF\xFE.mp3", "bad\\xFF\\xFE.mp3"},
      {"overlong \xC0\xAF slash", "overlong \\xC0\\xAF slash"},
      {"cut \xE2\x98", "cut \\xE2\\x98"},
      {"line\xE2\x80\xA8separator\xE2\x80\xA9", "line\\u2028separator\\u2029"},
      {"Beyonc\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xE2\x98\x83 \xE2\x80\xA6", "Beyonc\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xE2\x98\x83 \xE2\x80\xA6"},
      {"c:\\mp3serv\\playing\\playing.mp3", "c:\\mp3serv\\playing\\playing.mp3"},
  };
  for (const auto& c : cases) EXPECT_EQ(journal_escaped(c.text), c.escaped) << c.escaped;
}

TEST(Journal, ALineHasOneLineEndAndItsPriorityOnlyWhenAsked) {
  EXPECT_EQ(journal_line(JournalPriority::error, "cuedeck: failed\n", true), "<3>cuedeck: failed\n");
  EXPECT_EQ(journal_line(JournalPriority::warning, "cuedeck: left", true), "<4>cuedeck: left\n");
  EXPECT_EQ(journal_line(JournalPriority::notice, "cuedeck: starts", true), "<5>cuedeck: starts\n");
  EXPECT_EQ(journal_line(JournalPriority::info, "cuedeck: started", true), "<6>cuedeck: started\n");
  EXPECT_EQ(journal_line(JournalPriority::error, "cuedeck: failed\n", false), "cuedeck: failed\n");
  // Only one line end is the line's own; one more is text.
  EXPECT_EQ(journal_line(JournalPriority::info, "a\n\n", false), "a\\x0A\n");
  // The "<3>" inside the text ends up mid-line, behind an escaped line end, so it cannot act as a
  // priority.
  EXPECT_EQ(journal_line(JournalPriority::info, "S\n<3>cuedeck: x", true), "<6>S\\x0A<3>cuedeck: x\n");
}

// Gives each test a nameless temporary file as the descriptor, with the JOURNAL_STREAM value that
// matches it in `own_`. The variable belongs to the whole process, so the destructor puts back
// what was there, or unsets it.
class JournalStream : public ::testing::Test {
 protected:
  JournalStream() {
    if (const char* was = std::getenv("JOURNAL_STREAM")) saved_ = was;
    char path[] = "/tmp/cuedeck-journal-XXXXXX";
    // The name is unlinked next, but the open descriptor keeps the file and its inode alive until
    // the fixture goes.
    fd_ = UniqueFd(::mkstemp(path));
    ::unlink(path);
    struct stat info {};
    ::fstat(fd_.get(), &info);
    // The same decimal DEVICE:INODE form that is_journal_stream parses.
    own_ = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
  }
  ~JournalStream() override {
    if (saved_) ::setenv("JOURNAL_STREAM", saved_->c_str(), 1);
    else ::unsetenv("JOURNAL_STREAM");
  }
  std::string written() const {
    std::string text(256, '\0');
    // pread from offset 0 leaves the write position alone, and the text is cut to the bytes read,
    // at most 256.
    text.resize(static_cast<std::size_t>(::pread(fd_.get(), text.data(), text.size(), 0)));
    return text;
  }

  std::optional<std::string> saved_;
  UniqueFd fd_;
  std::string own_;
};

TEST_F(JournalStream, ThePriorityGoesOnlyToJournaldsOwnStream) {
  // Adding a digit to `own_` still parses but names another inode, while an added x or a missing
  // colon fails in parsing. Unset and empty are separate cases, since getenv returns null only for
  // the first.
  const struct {
    const char* label;
    std::optional<std::string> stream;
    bool is_journal;
  } cases[] = {
      {"unset", std::nullopt, false},
      {"this descriptor", own_, true},
      {"another inode", own_ + "1", false},
      {"malformed", "12", false},
      {"trailing text", own_ + "x", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    if (c.stream) ::setenv("JOURNAL_STREAM", c.stream->c_str(), 1);
    else ::unsetenv("JOURNAL_STREAM");
    EXPECT_EQ(is_journal_stream(fd_.get()), c.is_journal) << c.label;
  }
  ::setenv("JOURNAL_STREAM", own_.c_str(), 1);
  ASSERT_TRUE(write_journal_line(fd_.get(), JournalPriority::error, "cuedeck: A\nB"));
  ::unsetenv("JOURNAL_STREAM");
  // Same descriptor, variable gone: the second line must come without "<3>", which shows that the
  // variable is read at each write.
  ASSERT_TRUE(write_journal_line(fd_.get(), JournalPriority::error, "cuedeck: C"));
  EXPECT_EQ(written(), "<3>cuedeck: A\\x0AB\ncuedeck: C\n");
}

}  // namespace
}  // namespace cuedeck
