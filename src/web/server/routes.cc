// The guest server's routes: the hooks every request passes, the page,
// its script and style, the API's queue, nickname, PIN and upload, and
// the poster; the rest register in files of their own.
#include <ctime>
#include <nlohmann/json.hpp>

#include "web/http/httplib_workarounds.h"
#include "web/page/guest_page.h"
#include "web/server/answers.h"
#include "web/server/guest_server.h"
#include "web/views/poster_page.h"
#include "web/views/qr_code.h"

namespace cuedeck::web {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

// Gathers what the page and /api/queue tell one guest about themselves. The caller passes the
// listing it also shows, so that the room left and the queue agree.
GuestView GuestServer::view_for(const GuestId& guest, const QueueSnapshot& listing) {
  std::set<SongKey> songs = guests_.songs_of(guest);
  // Worked out before the view is built: the set is moved into the view's first field, and the
  // fields after it would find it empty.
  const int room = guests_.room_for(guest, listing.waiting_among(songs));
  return GuestView{std::move(songs),
                   settings_.per_guest,
                   settings_.max_song_bytes,
                   settings_.pin.has_value(),
                   settings_.pin.has_value() && guests_.pin_accepted(guest),
                   guests_.nickname_of(guest),
                   room,
                   party_.notices_of(guest),
                   party_.refused(guest),
                   vote_view_for(guest, listing)};
}

void GuestServer::set_routes() {
  // Runs before the library looks for a route or reads a body. Handled ends the request with the
  // refusal; Unhandled lets routing go on. A POST to /page.js, for one, gets its 405 here.
  server_.set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
    if (auto refusal = refusal_by_headers(request)) {
      refuse_now(request, response, *refusal);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  // curl and other clients ask before sending a large body: a refusal then
  // costs no upload at all. Every refusal the headers decide is given here,
  // without the 100 Continue, and the connection is closed.
  server_.set_expect_100_continue_handler([this](const httplib::Request& request, httplib::Response& response) {
    auto refusal = refusal_by_headers(request);
    if (refusal) {
      refuse_now(request, response, *refusal);
      return refusal->status;
    }
    // An upload that passes is judged again in answer_upload, since the guest's room or the free
    // slots may be gone by the time its body comes.
    if (is_upload(request)) refusal = refusal_before_body(request, guest_of(request, response));
    // Returning 100 has the library send the 100 Continue and read on; any other status ends the
    // request with the answer already set.
    if (!refusal) return 100;
    // Not refuse_now, because an upload from the page's form is answered with the page and only
    // the API's with JSON.
    refuse_upload_now(request, response, *refusal);
    return refusal->status;
  });

  // The library keeps a connection open after any answer unless the
  // client asked otherwise; an answer given before its body was read must
  // close it, or the rest of the body would be read as the next request.
  server_.set_post_routing_handler([](const httplib::Request&, httplib::Response& response) {
    // This hook runs after the library has put in its own connection headers, so its Keep-Alive is
    // there to be taken out; left in, it would contradict the close.
    if (closes(response)) response.headers.erase("Keep-Alive");
  });
  // The library calls its logger once an answer has been written, and that is what it is used for
  // here: shutting the connection any earlier would cut the answer off.
  server_.set_logger([](const httplib::Request& request, const httplib::Response& response) {
    if (closes(response)) shut_connection(request);
  });

  set_page_routes();
  set_api_routes();
  set_poster_routes();
  set_library_routes();
  set_control_routes();
  set_host_routes();
  set_vote_routes();
  // Called for every answer of 400 and above, the handlers' own refusals included, so a body
  // already set is left alone. An unknown path passes refusal_by_headers, matches no route and
  // gets its "no such page" here.
  server_.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    if (!response.body.empty()) return;
    const char* reason = response.status == 404   ? "no such page"
                         : response.status == 400 ? "malformed request"
                         : response.status == 413 ? "request too large"
                         : response.status == 405 ? "method not allowed"
                                                  : "request refused";
    response.set_content(error_json(reason), kJson);
  });
}

void GuestServer::set_page_routes() {
  server_.Get("/", [this](const httplib::Request& request, httplib::Response& response) {
    set_page(response, 200, page_for(guest_of(request, response), std::nullopt));
  });
  // Taking a ContentReader leaves the body unread until answer_upload asks for it, which is what
  // lets a refusal come before the songs do. /api/upload is registered the same way.
  server_.Post("/", [this](const httplib::Request& request, httplib::Response& response,
                           const httplib::ContentReader& reader) { answer_upload(request, response, reader); });
  server_.Get("/page.js", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(std::string(kGuestPageScript), "text/javascript; charset=utf-8");
  });
  server_.Get("/page.css", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(std::string(kGuestPageStyle), "text/css; charset=utf-8");
  });
}

void GuestServer::set_api_routes() {
  server_.Get("/api/queue", [this](const httplib::Request& request, httplib::Response& response) {
    const GuestId guest = guest_of(request, response);
    votes_.seen(guest, Clock::now());
    // One listing serves both the queue and the guest's view; a second snapshot() could be newer
    // and disagree with the first.
    const auto listing = snapshot();
    set_json(response, 200, queue_json(*listing, view_for(guest, *listing), std::time(nullptr)));
  });
  server_.Post("/api/nickname", [this](const httplib::Request& request, httplib::Response& response) {
    answer_nickname(request, response);
  });
  server_.Post("/api/pin", [this](const httplib::Request& request, httplib::Response& response) {
    answer_pin(request, response);
  });
  server_.Post("/api/upload", [this](const httplib::Request& request, httplib::Response& response,
                                     const httplib::ContentReader& reader) {
    answer_upload(request, response, reader);
  });
}

void GuestServer::set_poster_routes() {
  server_.Get("/qr.svg", [this](const httplib::Request&, httplib::Response& response) {
    response.set_content(qr_code_svg(page_url_), "image/svg+xml; charset=utf-8");
  });
  server_.Get("/poster", [this](const httplib::Request&, httplib::Response& response) {
    // Inline styles are allowed and all else is blocked, images too, so the poster could not load
    // /qr.svg; poster_html is handed the code as SVG text instead.
    response.set_header("Content-Security-Policy",
                        "default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'; "
                        "frame-ancestors 'none'");
    response.set_content(poster_html(settings_.title, page_url_, qr_code_svg(page_url_)), "text/html; charset=utf-8");
  });
}


void GuestServer::send_page(httplib::Response& response, int status, const std::string& html) {
  set_page(response, status, html);
}

// Renders the page with the guest's state already in it. That state is the same queue_json that
// /api/queue answers with, parsed back for render_page, so a field changed there changes both. The
// reports tell of an upload or removal just made and are empty for a plain visit.
std::string GuestServer::page_for(const GuestId& guest, const std::optional<UploadReport>& report,
                                  const std::optional<RemovalReport>& removal) {
  const auto listing = snapshot();
  const auto state = nlohmann::json::parse(queue_json(*listing, view_for(guest, *listing), std::time(nullptr)));
  return render_page(kGuestPageHtml, state, report, settings_.title, removal);
}

}  // namespace cuedeck::web
