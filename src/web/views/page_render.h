// The guest page as the server sends it: the page's template with its
// lists filled in from the same state GET /api/queue answers, and the
// result of a form's upload, so that it reads right and adds songs
// without JavaScript. Everything from guests or files goes in escaped.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/uploads/song_desk.h"

namespace cuedeck::web {

// What a form's upload came to, as the page tells it.
struct UploadReport {
  std::vector<SongOutcome> outcomes;
  std::string error;  // why the request as a whole failed, empty when it did not
  bool pin_accepted = false;  // the form gave the right PIN
};

// What a Remove sent by the page's form came to: "Removed “X”: it will
// not play." or "Not removed: REASON".
struct RemovalReport {
  bool removed = false;
  std::string text;
};

// `page`: the template, with <!--@name@--> where the server fills in.
// `state`: GET /api/queue's answer for the asking guest; fields it lacks
// are left out of the page rather than guessed. `title`: the jukebox's
// name, as on the poster.
std::string render_page(std::string_view page, const nlohmann::json& state,
                        const std::optional<UploadReport>& report = std::nullopt,
                        std::string_view title = "Cuedeck",
                        const std::optional<RemovalReport>& removal = std::nullopt);

// The estimate the page gives for a song that starts in `seconds`.
std::string starts_in_text(double seconds);

}  // namespace cuedeck::web
