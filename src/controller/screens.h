// The eight screen elements of the service, drawn with the console
// operations; each leaves the colour at 7.
#pragma once

#include <string_view>

#include "controller/operations.h"

namespace cuedeck::screens {

inline constexpr std::string_view kAuthor = "Mara Quillfeather";
inline constexpr std::string_view kHomePage = "https://cuedeck.example.org";
inline constexpr std::string_view kSecondSite = "https://fernwold.example.net";
inline constexpr std::string_view kThirdSite = "https://saffron-mechanics.example.com";

class ColourCounter;

// The title frame in colour C; advances the colour counter between setting
// the colour and drawing the first bar.
void title_frame(Operations& ops, ColourCounter& counter);
void intro_notice(Operations& ops);
void preparing_notice(Operations& ops);
void now_playing_block(Operations& ops, std::string_view song_name);
void purging_notice(Operations& ops);
void idle_screen(Operations& ops);
void credits_screen(Operations& ops);
void missing_intro_screen(Operations& ops);

}  // namespace cuedeck::screens
