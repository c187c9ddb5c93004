// Name translation between host UTF-8 and DOS-side CP437, and DOS-style
// case-blind comparison and wildcard matching.
#include "dos/dos_names.h"

#include <cstdint>
#include <optional>

#include "base/ascii.h"
#include "base/cp437.h"
#include "base/fnv_hash.h"
#include "base/hex.h"
#include "base/utf8.h"

namespace cuedeck::dos {
namespace {

// Takes the code unsigned, so that CP437 codes from 128 up don't compare as below 32.
bool is_forbidden_in_name(std::uint8_t code) {
  switch (code) {
    case '\\': case '/': case '*': case '?': case '"': case '<': case '>': case '|': case ':':
      return true;
    default:
      return code < 32;
  }
}

bool match_from(std::string_view name, std::string_view pattern) {
  // Iterative glob with one backtrack point: linear enough for file names.
  std::size_t n = 0, p = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || ascii_lower(pattern[p]) == ascii_lower(name[n]))) {
      ++n, ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++, resume = n;
    } else if (star != std::string_view::npos) {
      // The last star takes one more character and matching restarts after it. With "a.b.mp3"
      // against "*.mp3", the first dot matches but "b" fails against "m", so the star grows until
      // it covers "a.b". Earlier stars need no retry, since the latest one can absorb whatever
      // they would.
      p = star + 1, n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The name is used up here; pattern characters left over, other than trailing stars, mean no
  // match.
  return p == pattern.size();
}

// FNV-1a, folded to 24 bits: a short tail that is the same on every listing.
std::uint32_t name_hash(std::string_view bytes) {
  const std::uint32_t hash = fnv1a_32(bytes);
  // The top byte is XORed into the low 24 bits, so 0x12345678 gives 0x34566A, which fits the six
  // digits of the tail.
  return (hash >> 24) ^ (hash & 0xFFFFFF);
}

std::string with_tail(std::string_view plain, std::string_view host_name) {
  // Hashes the host bytes, not the plain form, because names that differ only in replaced
  // characters share one plain form.
  return insert_before_extension(plain, "~" + hex_digits(name_hash(host_name), 6, HexCase::upper));
}

// Every character in its CP437 form or as the stand-in.
std::string plain_dos_form(std::string_view host_name) {
  std::string out;
  out.reserve(host_name.size());
  std::size_t pos = 0;
  while (pos < host_name.size()) {
    char32_t code_point = 0;
    const std::size_t length = decode_utf8(host_name, pos, code_point);
    if (length == 0) {
      out.push_back(name_stand_in);
      ++pos;
      continue;
    }
    pos += length;
    const std::optional<std::uint8_t> code =
        code_point < 32 ? std::nullopt : cp437_from_unicode(code_point);
    out.push_back(code && !is_forbidden_in_name(*code) ? static_cast<char>(*code) : name_stand_in);
  }
  return out;
}

// Printable ASCII that DOS allows in a name is the same in code page 437:
// such a name translates to itself, which most names do.
bool is_plain_ascii_name(std::string_view host_name) {
  for (const char c : host_name) {
    const auto code = static_cast<std::uint8_t>(c);
    if (code > 126 || is_forbidden_in_name(code)) return false;
  }
  return true;
}

}  // namespace

DosNameOfHost dos_name_of_host(std::string_view host_name) {
  if (is_plain_ascii_name(host_name)) return {std::string(host_name), true};
  std::string plain = plain_dos_form(host_name);
  if (utf8_from_cp437(plain) == host_name) return {std::move(plain), true};
  return {with_tail(plain, host_name), false};
}

bool translates_exactly(std::string_view host_name) { return dos_name_of_host(host_name).exact; }

std::string dos_name_from_host(std::string_view host_name) { return dos_name_of_host(host_name).name; }

std::string insert_before_extension(std::string_view name, std::string_view text) {
  std::size_t dot = name.rfind('.');
  // Without a usable dot the text goes at the end. The size, unlike npos, is a valid start for the
  // second substr, which then gives an empty part.
  if (dot == std::string_view::npos || dot == 0) dot = name.size();
  std::string out(name.substr(0, dot));
  out += text;
  out += name.substr(dot);
  return out;
}

std::string host_name_from_dos(std::string_view dos_name) { return utf8_from_cp437(dos_name); }

bool is_valid_new_name(std::string_view dos_name) {
  if (dos_name.empty() || dos_name == "." || dos_name == ".." || is_null_device(dos_name)) return false;
  for (char c : dos_name) {
    if (is_forbidden_in_name(static_cast<std::uint8_t>(c))) return false;
  }
  return true;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool has_wildcards(std::string_view pattern) {
  return pattern.find_first_of("*?") != std::string_view::npos;
}

bool matches_wildcards(std::string_view name, std::string_view pattern) {
  if (match_from(name, pattern)) return true;
  // "README" fails against "*.*" for want of a dot; with the ending cut off, the pattern is "*"
  // and matches.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos) {
    return match_from(name, pattern.substr(0, pattern.size() - 2));
  }
  return false;
}

bool is_null_device(std::string_view name) { return equal_ignoring_case(name, "nul"); }

}  // namespace cuedeck::dos
