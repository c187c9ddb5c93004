// A guest's nickname, shown beside their songs: outside input, so it is
// trimmed, bounded and refused when it holds what a name need not hold.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace cuedeck::web {

inline constexpr std::size_t kMaxNicknameCharacters = 32;

// The nickname to keep (empty: none); nullopt, with `error`, when it is
// not valid UTF-8, is longer than kMaxNicknameCharacters once trimmed, or
// holds control or direction-changing characters.
std::optional<std::string> clean_nickname(std::string_view given, std::string* error);

}  // namespace cuedeck::web
