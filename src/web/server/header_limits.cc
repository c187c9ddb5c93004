// Refusals the request's headers alone decide, for every route, before a
// body is read: a method the route does not take, a compressed body, a
// body where none belongs; and how long the headers may take.
#include <algorithm>

#include "web/server/answers.h"
#include "web/server/guest_server.h"
#include "web/views/api_json.h"

namespace cuedeck::web {
namespace {

// Requests other than uploads carry at most a PIN.
constexpr std::size_t kSmallBodyLimit = 4096;
// Each request's headers must be in this long after the connection opened
// or the answer before; a connection waiting for them holds no worker.
constexpr std::chrono::seconds kHeaderDeadline{10};

// The routes and the methods each takes: any other method is 405, before a
// body is read, rather than a size refusal or "no such page".
struct Route {
  std::string_view path;
  std::string_view allow;
};
constexpr Route kRoutes[] = {
    {"/", "GET, HEAD, POST"},   {"/page.js", "GET, HEAD"},  {"/page.css", "GET, HEAD"},
    {"/api/queue", "GET, HEAD"}, {"/api/pin", "POST"},      {"/api/upload", "POST"},
    {"/api/nickname", "POST"},   {"/poster", "GET, HEAD"},  {"/qr.svg", "GET, HEAD"},
    {"/api/library", "GET, HEAD"}, {"/api/library/add", "POST"}, {"/api/library/cover", "GET, HEAD"},
    // The guests' and the host's controls (guest_controls.cc, host_routes.cc).
    {"/api/remove", "POST"},     {"/remove", "POST"},       {"/host", "GET, HEAD"},    {"/host.js", "GET, HEAD"},
    {"/api/host/queue", "GET, HEAD"}, {"/api/host/remove", "POST"}, {"/api/host/refuse", "POST"},
    {"/api/host/skip", "POST"},      {"/api/vote", "POST"},
};

std::optional<std::string_view> allowed_methods(const httplib::Request& request) {
  for (const auto& route : kRoutes) {
    if (request.path != route.path) continue;
    const bool get = request.method == "GET" || request.method == "HEAD";
    const bool post = request.method == "POST";
    if ((get && route.allow.find("GET") != std::string_view::npos) ||
        (post && route.allow.find("POST") != std::string_view::npos)) {
      return std::nullopt;
    }
    return route.allow;
  }
  return std::nullopt;
}

}  // namespace

std::chrono::seconds header_deadline(const WebSettings& settings) { return std::min(kHeaderDeadline, settings.timeout); }

std::optional<GuestServer::Answer> GuestServer::refusal_by_headers(const httplib::Request& request) {
  if (const auto allow = allowed_methods(request)) {
    return Answer{405, error_json("this address takes " + std::string(*allow) + " only"), {}, std::string(*allow)};
  }
  const std::string encoding = request.get_header_value("Content-Encoding");
  if (!encoding.empty() && encoding != "identity") {
    // A compressed body could unpack far past every size limit.
    return Answer{415, error_json("compressed request bodies are not accepted")};
  }
  const bool upload = is_upload(request);
  const auto length = content_length(request);
  const bool chunked = request.get_header_value("Transfer-Encoding") == "chunked";
  if (!upload && ((length && *length > kSmallBodyLimit) || chunked)) {
    return Answer{413, error_json("request body too large")};
  }
  return std::nullopt;
}

}  // namespace cuedeck::web
