// POST /api/nickname: the name a guest's songs are shown with.
#include "web/guests/nickname.h"
#include "web/server/answers.h"
#include "web/server/guest_server.h"
#include "web/views/api_json.h"

namespace cuedeck::web {

void GuestServer::answer_nickname(const httplib::Request& request, httplib::Response& response) {
  const GuestId guest = guest_of(request, response);
  std::optional<std::string> given;
  if (request.has_param("nickname")) given = request.get_param_value("nickname");
  if (!given && request.has_file("nickname")) given = request.get_file_value("nickname").content;
  if (!given) return set_json(response, 400, error_json("no form field named \"nickname\""));
  std::string error;
  const auto nickname = clean_nickname(*given, &error);
  if (!nickname) return set_json(response, 400, error_json(error));
  guests_.set_nickname(guest, *nickname);
  // The next look at the queue shows it beside the guest's songs.
  queue_changed();
  set_json(response, 200, nickname_json(guests_.nickname_of(guest)));
}

}  // namespace cuedeck::web
