// The guest server put together: its parts, its connection limits, and
// the refusals every route gives the same way.
#include "web/server/guest_server.h"

#include "web/http/httplib_workarounds.h"
#include "web/library/house_picks.h"
#include "web/server/answers.h"

namespace cuedeck::web {
namespace {

// Connections open at once from one address (an IPv6 /64), and in all.
constexpr int kConnectionsPerAddress = 128;
constexpr int kConnectionsInAll = 1024;
// Requests one kept-alive connection carries before it is closed.
constexpr int kRequestsPerConnection = 100;

}  // namespace

GuestServer::GuestServer(const WebSettings& settings, const dos::Drive& drive)
    : settings_(settings),
      drive_(drive),
      guests_(settings.per_guest),
      addresses_(AddressLimits{settings.per_address, settings.per_address_hour, settings.max_waiting}),
      desk_(drive, guests_, settings),
      pace_(settings.timeout, kMinimumUploadRate),
      gate_(GateLimits{settings.max_connections, kConnectionsPerAddress, kConnectionsInAll, kRequestsPerConnection,
                       header_deadline(settings)},
            [this](int socket, bool last) {
              return server_.serve_request(socket, last, settings_.timeout, settings_.timeout);
            }),
      upload_slots_(upload_slots(settings)) {
  desk_.take_queue_from([this] { return snapshot(); }, [this] { queue_changed(); });
  desk_.limit_addresses(&addresses_);
  lister_ = std::jthread([this](std::stop_token stop) { list_when_wanted(stop); });
  server_.set_keep_alive_timeout(static_cast<time_t>(header_deadline(settings).count()));
  server_.set_payload_max_length(static_cast<std::size_t>(largest_upload_request(settings)));
  open_library();
  server_.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                               {"Referrer-Policy", "no-referrer"},
                               {"X-Frame-Options", "DENY"},
                               {"Cache-Control", "no-store"}});
  set_routes();
}

bool GuestServer::bind(std::string* error) {
  if (!gate_.bind(settings_.listen.host, settings_.listen.port, error)) return false;
  port_ = gate_.port();
  return true;
}

void GuestServer::serve() {
  gate_.run();
  guests_.close_file();
}

void GuestServer::stop() { gate_.stop(); }

void GuestServer::set_answer(httplib::Response& response, const Answer& answer) {
  set_json(response, answer.status, answer.body);
  if (answer.retry_after.count() > 0) response.set_header("Retry-After", std::to_string(answer.retry_after.count()));
  if (!answer.allow.empty()) response.set_header("Allow", answer.allow);
}

void GuestServer::refuse_now(const httplib::Request& request, httplib::Response& response, const Answer& answer) {
  set_answer(response, answer);
  close_after(response);
  // Written here: a client that has sent its headers and stopped sending
  // would get nothing from the library.
  const UniqueFd socket = connection_socket(request);
  if (socket.valid()) answer_on_socket(socket.get(), response, answer.status, answer.body, kJson);
}

}  // namespace cuedeck::web
