// DOS-side names: how a host (UTF-8) file name is shown in code page 437,
// what host name a new DOS-side name creates, and how names are compared
// and matched against `*` and `?` wildcards without regard to ASCII case.
#pragma once

#include <string>
#include <string_view>

namespace cuedeck::dos {

// Shown in place of every character that a DOS-side name cannot hold: one
// with no CP437 form, an invalid UTF-8 byte, a control character (including
// those whose CP437 code is below 32) and \ * ? " < > | :. So a DOS-side name
// never holds a wildcard, a quote, a redirection, a drive colon or a line
// break.
inline constexpr char name_stand_in = '_';

// The DOS-side name of a host file. A name that translates exactly keeps
// its characters; one that needs stand-ins (or is not valid UTF-8) gets a
// tail of six hex digits from its host bytes before the extension, such
// as "_____~3FA2C1.mp3", so that different host names that look alike
// still get distinct DOS names, and the same file the same name in every
// folder and every listing.
std::string dos_name_from_host(std::string_view host_name);

// The same, and whether the host name translates exactly: is its DOS-side
// name's own host form, so that the DOS name leads straight back to it.
struct DosNameOfHost {
  std::string name;
  bool exact = false;
};
DosNameOfHost dos_name_of_host(std::string_view host_name);

bool translates_exactly(std::string_view host_name);

// `name` with `text` put before its extension (the part from its last dot,
// unless that dot starts the name), so that "*.mp3" still matches it.
std::string insert_before_extension(std::string_view name, std::string_view text);

// The host name that creating DOS-side name `dos_name` gives a new file.
std::string host_name_from_dos(std::string_view dos_name);

// Whether `dos_name` may name a new file: not empty, not ".", ".." or nul, and
// none of the characters that a DOS-side name never holds.
bool is_valid_new_name(std::string_view dos_name);

bool equal_ignoring_case(std::string_view a, std::string_view b);

bool has_wildcards(std::string_view pattern);

// `*` matches any run of characters, `?` exactly one; a pattern ending in
// ".*" also matches a name without any dot, so "*.*" matches every name.
bool matches_wildcards(std::string_view name, std::string_view pattern);

// "nul", in any case: the null device, in every folder.
bool is_null_device(std::string_view name);

}  // namespace cuedeck::dos
