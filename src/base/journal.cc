// The journal on a descriptor. Priorities only for journald's own stream:
// journald takes "<3>" off the line and keeps it as the line's priority,
// while a log file, a pipe or a person reading standard error would see it.
#include "base/journal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>

#include "base/hex.h"
#include "base/utf8.h"
#include "base/write_all.h"

namespace cuedeck {
namespace {

// C0, DEL and C1. In valid UTF-8 the C1 range takes two bytes, such as C2 85 for U+0085.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

bool is_line_separator(char32_t c) { return c == 0x2028 || c == 0x2029; }

void append_byte_escape(std::string& out, unsigned char byte) {
  out += "\\x";
  out += hex_digits(byte, 2, HexCase::upper);
}

}  // namespace

std::string journal_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = 0;
    const std::size_t length = decode_utf8(text, pos, c);
    // `c` counts only when decoding succeeded. One bad byte is escaped and decoding resumes at the
    // next, so a cut E2 98 gives \xE2\x98.
    if (length == 0 || (length == 1 && is_control(c))) {
      append_byte_escape(out, static_cast<unsigned char>(text[pos]));
      ++pos;
      continue;
    }
    // Single-byte controls were handled above, so this is C1: each byte of its sequence is
    // escaped, U+0085 as \xC2\x85.
    if (is_control(c)) {
      for (std::size_t i = 0; i < length; ++i) append_byte_escape(out, static_cast<unsigned char>(text[pos + i]));
    } else if (is_line_separator(c)) {
      out += c == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(text.substr(pos, length));
    }
    pos += length;
  }
  return out;
}

std::string journal_line(JournalPriority priority, std::string_view text, bool with_priority) {
  // Must come before the escaping, which would turn the line end into \x0A.
  if (text.ends_with('\n')) text.remove_suffix(1);
  std::string line;
  if (with_priority) line = "<" + std::to_string(static_cast<int>(priority)) + ">";
  line += journal_escaped(text);
  line += '\n';
  return line;
}

bool is_journal_stream(int fd) {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (!stream) return false;
  const std::string_view text(stream);
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  std::uint64_t device = 0, inode = 0;
  const auto [device_end, device_error] = std::from_chars(text.data(), text.data() + colon, device);
  const auto [inode_end, inode_error] = std::from_chars(text.data() + colon + 1, text.data() + text.size(), inode);
  // from_chars stops at the first character that is no digit, so both end pointers are compared:
  // "12x:5" and "12:5x" are refused rather than read as 12 and 5.
  if (device_error != std::errc() || device_end != text.data() + colon || inode_error != std::errc() ||
      inode_end != text.data() + text.size()) {
    return false;
  }
  struct stat info {};
  // The variable is inherited even when the descriptor has been redirected, so device and inode
  // must both match what `fd` is now.
  return ::fstat(fd, &info) == 0 && static_cast<std::uint64_t>(info.st_dev) == device &&
         static_cast<std::uint64_t>(info.st_ino) == inode;
}

bool write_journal_line(int fd, JournalPriority priority, std::string_view text) {
  return write_all(fd, journal_line(priority, text, is_journal_stream(fd)));
}

bool journal_is_open() { return !::isatty(STDERR_FILENO); }

void write_to_journal(JournalPriority priority, std::string_view text) {
  // The empty check keeps out blank lines; a failed write is not reported to the caller.
  if (!text.empty() && journal_is_open()) write_journal_line(STDERR_FILENO, priority, text);
}

}  // namespace cuedeck
