// Read field: cuts the next field out of a line file's bytes (blanks,
// quoted and unquoted fields, comma, CR LF, Ctrl-Z, the 32,750-character
// limit). Pure over a byte source, so it knows no files or devices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace cuedeck {

inline constexpr std::size_t kFieldLimit = 32750;

// Where an open line file's bytes come from, in order.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to into.size() next bytes; 0 at the end. A refusal of the system
  // raises the mapped run-time error.
  virtual std::size_t read(std::span<std::uint8_t> into) = 0;
};

// The buffer of an open file: refilled from the source a buffer at a time
// when the reader has used every byte in it.
class FieldInput {
 public:
  FieldInput(ByteSource& source, std::size_t buffer_size);

  // The first buffer, read when a disk file is opened.
  void fill();
  // The next unread byte, nullopt at the end of the file.
  std::optional<std::uint8_t> peek();
  void step() { ++next_; }

 private:
  ByteSource& source_;
  std::vector<std::uint8_t> buffer_;
  std::size_t next_ = 0;
  std::size_t valid_ = 0;
};

// The next field. Raises 62 when none is left (end of file or Ctrl-Z after
// the blanks) and 15 for a field longer than kFieldLimit.
std::string read_field(FieldInput& input);

}  // namespace cuedeck
