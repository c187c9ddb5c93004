// Guests told apart by a cookie: the id it carries, or a new guest with a
// cookie of their own.
#include "web/server/guest_server.h"

namespace cuedeck::web {
namespace {

std::optional<std::string> cookie_value(const httplib::Request& request, std::string_view name) {
  const std::string header = request.get_header_value("Cookie");
  std::string_view rest = header;
  while (!rest.empty()) {
    const auto end = rest.find(';');
    std::string_view item = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    while (item.starts_with(' ')) item.remove_prefix(1);
    if (item.size() > name.size() && item.starts_with(name) && item[name.size()] == '=') {
      return std::string(item.substr(name.size() + 1));
    }
  }
  return std::nullopt;
}

}  // namespace

GuestId GuestServer::guest_of(const httplib::Request& request, httplib::Response& response) {
  if (auto id = cookie_value(request, kGuestCookie); id && GuestBook::is_guest_id(*id)) return *id;
  // Asked again for the same request (the 100-continue check, then the
  // handler): the same new guest, one cookie.
  const std::string given = response.get_header_value("Set-Cookie");
  const std::string prefix = std::string(kGuestCookie) + "=";
  if (given.starts_with(prefix)) return given.substr(prefix.size(), given.find(';') - prefix.size());
  GuestId id = GuestBook::new_guest_id();
  response.set_header("Set-Cookie", std::string(kGuestCookie) + "=" + id +
                                        "; Path=/; Max-Age=31536000; HttpOnly; SameSite=Strict");
  return id;
}

}  // namespace cuedeck::web
