// Hex text: of numbers (name tails and digests), of bytes (free text kept
// in a line of fields), and of random bytes (names and ids nobody can
// guess).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cuedeck {

enum class HexCase { lower, upper };

// The low `digits` hex digits of `value`, most significant first.
std::string hex_digits(std::uint64_t value, int digits, HexCase letters = HexCase::lower);

// Each byte as two lower-case hex digits.
std::string hex_of_bytes(std::string_view bytes);
// The bytes that hex_of_bytes wrote (either case); none for anything else.
std::optional<std::string> bytes_of_hex(std::string_view text);

// `bytes` random bytes (getrandom) as hex; none when the system has no
// random numbers to give. At most 256 bytes.
std::optional<std::string> random_hex(std::size_t bytes);

}  // namespace cuedeck
