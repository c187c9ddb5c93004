// The field rules of read field, one byte at a time over the file buffer.
#include "host/field_reader.h"

#include "base/run_time_error.h"

namespace cuedeck {
namespace {

constexpr std::uint8_t kCtrlZ = 0x1A;

void append(std::string& field, std::uint8_t c) {
  if (field.size() == kFieldLimit) raise_run_time_error(15);
  field.push_back(static_cast<char>(c));
}

bool next_is(FieldInput& input, std::uint8_t c) {
  std::optional<std::uint8_t> next = input.peek();
  return next && *next == c;
}

// A closing carriage return takes one line feed directly after it along.
void step_over_line_end(FieldInput& input) {
  input.step();
  if (next_is(input, '\n')) input.step();
}

std::string read_quoted(FieldInput& input) {
  input.step();  // the opening quote
  std::string field;
  for (std::optional<std::uint8_t> c; (c = input.peek());) {
    input.step();
    if (*c == '"') break;
    append(field, *c);
  }
  for (std::optional<std::uint8_t> c;
       (c = input.peek()) && (*c == ' ' || *c == '\t' || *c == '\n');) {
    input.step();
  }
  if (next_is(input, ',')) {
    input.step();
  } else if (next_is(input, '\r')) {
    step_over_line_end(input);
  }
  return field;
}

std::string read_unquoted(FieldInput& input) {
  std::string field;
  for (std::optional<std::uint8_t> c; (c = input.peek());) {
    if (*c == kCtrlZ) break;  // left in place: the next read finds no field
    if (*c == ',') {
      input.step();
      break;
    }
    if (*c == '\r') {
      step_over_line_end(input);
      break;
    }
    input.step();
    if (*c == '\n' || *c == '\t') continue;  // dropped, but the field goes on
    append(field, *c);
  }
  return field;
}

}  // namespace

FieldInput::FieldInput(ByteSource& source, std::size_t buffer_size)
    : source_(source), buffer_(buffer_size == 0 ? 1 : buffer_size) {}

void FieldInput::fill() {
  valid_ = source_.read(buffer_);
  next_ = 0;
}

std::optional<std::uint8_t> FieldInput::peek() {
  if (next_ == valid_) fill();
  if (valid_ == 0) return std::nullopt;
  return buffer_[next_];
}

std::string read_field(FieldInput& input) {
  while (next_is(input, ' ')) input.step();
  std::optional<std::uint8_t> first = input.peek();
  if (!first || *first == kCtrlZ) raise_run_time_error(62);
  return *first == '"' ? read_quoted(input) : read_unquoted(input);
}

}  // namespace cuedeck
