// Routes, limits and the upload loop of the guest page.
#include "web/guest_server.h"

#include <malloc.h>
#include <unistd.h>

#include <ctime>
#include <iostream>
#include <nlohmann/json.hpp>

#include "base/journal.h"
#include "web/api_json.h"
#include "web/guest_page.h"
#include "web/httplib_workarounds.h"
#include "web/library/house_picks.h"
#include "web/nickname.h"
#include "web/poster_page.h"
#include "web/qr_code.h"

namespace cuedeck::web {
namespace {

using Clock = std::chrono::steady_clock;

// How long one queue listing serves every page that asks; past it the
// next request has a new one made, and waits for it a moment at most: a
// listing that takes longer (a folder of 100,000 files) is finished for
// later requests, and the one before serves meanwhile.
constexpr auto kSnapshotLifetime = std::chrono::milliseconds(500);
constexpr auto kOldListingWait = std::chrono::milliseconds(250);
// A request that needs a listing newer than the last one (a song came)
// waits for it this long at most.
constexpr auto kLongestListingWait = std::chrono::seconds(5);
// Requests other than uploads carry at most a PIN.
constexpr std::size_t kSmallBodyLimit = 4096;
// Each request's headers must be in this long after the connection opened
// or the answer before; a connection waiting for them holds no worker.
constexpr std::chrono::seconds kHeaderDeadline{10};
// Connections open at once from one address (an IPv6 /64), and in all.
constexpr int kConnectionsPerAddress = 128;
constexpr int kConnectionsInAll = 1024;
// Requests one kept-alive connection carries before it is closed.
constexpr int kRequestsPerConnection = 100;
constexpr std::uint64_t kFormOverheadPerSong = 64 * 1024;
// When a guest turned away for too many uploads at once may try again.
constexpr std::chrono::seconds kBusyRetry{10};
// Songs that did not come through the page have their tags read on the
// server's side; one listing reads at most this many, the rest wait for
// the next, so a long queue dropped at once costs each request little.
constexpr int kFactReadsPerListing = 8;

constexpr const char* kJson = "application/json; charset=utf-8";
constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr const char* kPagePolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
    "img-src 'self' data:; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";
// A PIN is a few digits; more of the form's field is not kept.
constexpr std::size_t kFormPinLimit = 256;
constexpr int kTooManyRequests = 429;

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

std::optional<std::uint64_t> content_length(const httplib::Request& request) {
  if (!request.has_header("Content-Length")) return std::nullopt;
  const std::string text = request.get_header_value("Content-Length");
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9' || value > (UINT64_MAX - 9) / 10) return UINT64_MAX;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

void set_json(httplib::Response& response, int status, const std::string& body) {
  response.status = status;
  response.set_content(body, kJson);
}

std::string wait_text(std::chrono::seconds wait) {
  if (wait < std::chrono::minutes(2)) return std::to_string(wait.count()) + " seconds";
  return std::to_string(std::chrono::ceil<std::chrono::minutes>(wait).count()) + " minutes";
}

// An answer given before the whole body was read: the rest of it must not
// be taken for the next request.
void close_after(httplib::Response& response) { response.set_header("Connection", "close"); }

// The upload as the handler sees it: how much came, and when last.
class UploadPace {
 public:
  explicit UploadPace(std::chrono::seconds timeout) : timeout_(timeout) {}
  void received(std::size_t bytes) {
    bytes_ += bytes;
    last_ = Clock::now();
  }
  // The client sent nothing for the whole timeout (the read timed out).
  bool stalled() const { return Clock::now() - last_ >= timeout_ - std::chrono::milliseconds(200); }
  std::uint64_t bytes() const { return bytes_; }

 private:
  std::chrono::seconds timeout_;
  Clock::time_point last_ = Clock::now();
  std::uint64_t bytes_ = 0;
};

int status_of(SongStatus status) { return static_cast<int>(status); }

bool closes(const httplib::Response& response) { return response.get_header_value("Connection") == "close"; }

// Songs come to /api/upload from scripts and the page's script, and to /
// from the page's form when the browser runs no script.
bool is_upload(const httplib::Request& request) {
  return request.method == "POST" && (request.path == "/api/upload" || request.path == "/");
}

void set_page(httplib::Response& response, int status, const std::string& html) {
  response.status = status;
  response.set_header("Content-Security-Policy", kPagePolicy);
  response.set_content(html, kHtml);
}

// The reason an error answer of the API gives, for the page to say.
std::string reason_in(const std::string& error_body) {
  const auto answer = nlohmann::json::parse(error_body, nullptr, false);
  return answer.is_object() && answer.contains("error") && answer["error"].is_string() ? answer["error"].get<std::string>()
                                                                                       : error_body;
}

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

std::uint64_t request_limit(const WebSettings& settings, int songs) {
  return static_cast<std::uint64_t>(songs) * (settings.max_song_bytes + kFormOverheadPerSong);
}

int upload_slots(const WebSettings& settings) { return std::max(1, settings.max_connections * 3 / 4); }

std::uint64_t largest_upload_request(const WebSettings& settings) { return request_limit(settings, settings.per_guest); }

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

std::shared_ptr<const QueueSnapshot> GuestServer::snapshot() {
  std::unique_lock lock(snapshot_mutex_);
  const auto current = [this] { return snapshot_ && snapshot_->listed_at >= changed_at_; };
  const auto young = [&] { return current() && Clock::now() - snapshot_->listed_at <= kSnapshotLifetime; };
  if (young()) return snapshot_;
  want_listing_locked();
  if (current()) {
    const auto asked = Clock::now();
    snapshot_built_.wait_for(lock, kOldListingWait, [&] { return snapshot_->listed_at >= asked; });
  } else {
    snapshot_built_.wait_for(lock, kLongestListingWait, current);
  }
  return snapshot_ ? snapshot_ : std::make_shared<const QueueSnapshot>();
}

void GuestServer::list_queue() {
  std::unique_lock lock(snapshot_mutex_);
  want_listing_locked();
  snapshot_built_.wait_for(lock, kLongestListingWait,
                           [this] { return snapshot_ && snapshot_->listed_at >= changed_at_; });
}

void GuestServer::want_listing_locked() {
  if (listing_wanted_) return;
  listing_wanted_ = true;
  listing_wanted_changed_.notify_one();
}

void GuestServer::list_when_wanted(std::stop_token stop) {
  std::unique_lock lock(snapshot_mutex_);
  for (;;) {
    listing_wanted_changed_.wait(lock, stop, [this] { return listing_wanted_; });
    if (stop.stop_requested()) return;
    listing_wanted_ = false;
    lock.unlock();
    std::shared_ptr<const QueueSnapshot> listed;
    try {
      listed = fresh_snapshot();
    } catch (const std::exception& failure) {
      write_journal_line(STDERR_FILENO, JournalPriority::error,
                         std::string("cuedeck-web: cannot list the queue: ") + failure.what());
    }
    lock.lock();
    if (listed) snapshot_ = std::move(listed);
    snapshot_built_.notify_all();
    lock.unlock();
    // A large folder's listing leaves much freed behind: given back, so
    // the next one does not add to it.
    ::malloc_trim(0);
    lock.lock();
  }
}

// Only the listing thread gets here, so the facts' cache and the song
// last seen playing are its alone. The songs held come after the rest.
std::shared_ptr<const QueueSnapshot> GuestServer::fresh_snapshot() {
  auto listed = std::make_shared<QueueSnapshot>(desk_.listing());
  tell_of_refused(*listed);
  guests_.forget_songs_except(listed->present_keys(), listed->listed_at);
  describe(*listed);
  tell_of_cut_off(*listed);
  listed->run_state = dos::service_run_state(drive_.root());
  return listed;
}

void GuestServer::queue_changed() {
  std::lock_guard lock(snapshot_mutex_);
  changed_at_ = Clock::now();
}

SongNote GuestServer::note_for(SongKey key, const std::filesystem::path& path, int& reads_left) {
  if (auto note = guests_.note_of(key)) return *note;
  SongNote note;
  if (const auto facts = facts_.facts_of(path, reads_left)) {
    note.names = facts->names;
    note.seconds = facts->seconds;
  }
  return note;
}

SongDetails GuestServer::details_of(const SongNote& note) const {
  return SongDetails{note.names, note.given_name, note.seconds,
                     note.guest.empty() ? std::nullopt : guests_.nickname_of(note.guest), note.guest == kHouseGuest};
}

void GuestServer::describe(QueueSnapshot& snapshot) {
  int reads_left = kFactReadsPerListing;
  if (snapshot.playing && snapshot.playing_key && snapshot.playing_path) {
    // Remembered by its name for when it shows among the songs played.
    const SongNote note = note_for(*snapshot.playing_key, *snapshot.playing_path, reads_left);
    snapshot.playing_details = details_of(note);
    guests_.remember_played(snapshot.playing->name, note);
    desk_.recent_plays().played(note.audio, snapshot.playing->stamp);
  } else if (snapshot.playing) {
    if (auto note = guests_.played_note(snapshot.playing->name)) snapshot.playing_details = details_of(*note);
  }
  for (auto& song : snapshot.queue) song.details = details_of(note_for(song.key, song.host_path, reads_left));
  // Past the songs listed in full, only what the uploads told: no file is
  // read for them.
  for (auto& song : snapshot.later) {
    if (auto note = guests_.note_of(song.key)) song.seconds = note->seconds;
  }
  for (std::size_t i = 0; i < snapshot.played.size(); ++i) {
    if (auto note = guests_.played_note(snapshot.played[i].name)) snapshot.played_details[i] = details_of(*note);
  }
}

GuestView GuestServer::view_for(const GuestId& guest, const QueueSnapshot& listing) {
  std::set<SongKey> songs = guests_.songs_of(guest);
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
    if (is_upload(request)) refusal = refusal_before_body(request, guest_of(request, response));
    if (!refusal) return 100;
    refuse_upload_now(request, response, *refusal);
    return refusal->status;
  });

  // The library keeps a connection open after any answer unless the
  // client asked otherwise; an answer given before its body was read must
  // close it, or the rest of the body would be read as the next request.
  server_.set_post_routing_handler([](const httplib::Request&, httplib::Response& response) {
    if (closes(response)) response.headers.erase("Keep-Alive");
  });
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
    response.set_header("Content-Security-Policy",
                        "default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'; "
                        "frame-ancestors 'none'");
    response.set_content(poster_html(settings_.title, page_url_, qr_code_svg(page_url_)), "text/html; charset=utf-8");
  });
}

std::optional<GuestServer::Answer> GuestServer::refusal_of_pin(const httplib::Request& request, const GuestId& guest,
                                                               std::string_view given) {
  const bool right = equal_in_constant_time(*settings_.pin, given);
  const std::string address = client_address(request.remote_addr);
  const auto judged = pin_limit_.judge(address, right, Clock::now());
  switch (judged.verdict) {
    case PinLimit::Verdict::right:
      guests_.accept_pin(guest);
      return std::nullopt;
    case PinLimit::Verdict::wrong:
      if (judged.shut_out.count() > 0) {
        write_journal_line(STDERR_FILENO, JournalPriority::warning,
                           "cuedeck-web: wrong PINs from " + address + "; shut out for " + wait_text(judged.shut_out));
      }
      return Answer{status_of(SongStatus::pin_required), error_json("wrong PIN")};
    case PinLimit::Verdict::refused:
      break;
  }
  return Answer{kTooManyRequests, error_json("too many wrong PINs; try again in " + wait_text(judged.retry_after)),
                judged.retry_after};
}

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

GuestServer::Answer GuestServer::busy() {
  return Answer{status_of(SongStatus::unavailable), error_json("too many songs arriving at once; try again shortly"),
                kBusyRetry};
}

std::optional<GuestServer::Answer> GuestServer::refusal_before_body(const httplib::Request& request,
                                                                    const GuestId& guest) {
  // The page's form gives its PIN in the body, ahead of its songs.
  const bool pin_in_form = request.path == "/" && !request.has_header("X-Cuedeck-Pin");
  if (settings_.pin && !guests_.pin_accepted(guest) && !pin_in_form) {
    if (!request.has_header("X-Cuedeck-Pin")) {
      return Answer{status_of(SongStatus::pin_required), error_json("this jukebox needs its PIN to add songs")};
    }
    if (auto refusal = refusal_of_pin(request, guest, request.get_header_value("X-Cuedeck-Pin"))) return refusal;
  }
  if (!request.is_multipart_form_data()) {
    return Answer{415, error_json("send songs as multipart/form-data, one part named \"file\" per song")};
  }
  if (party_.refused(guest)) return Answer{status_of(SongStatus::pin_required), error_json(kRefusedByHost)};
  if (uploads_.load() >= upload_slots_) return busy();
  // Checked again as each song begins; this only spares a body that could
  // not be taken.
  const auto queue = snapshot();
  if (auto refusal = refusal_by_address(request, *queue)) return refusal;
  const int room = guests_.room_for(guest, queue->waiting_among(guests_.songs_of(guest)));
  if (room <= 0) {
    return Answer{status_of(SongStatus::too_many_waiting),
                  error_json("you have " + std::to_string(settings_.per_guest) +
                             " songs waiting; add more once one has played")};
  }
  if (const auto length = content_length(request); length && *length > request_limit(settings_, room)) {
    return Answer{status_of(SongStatus::too_large),
                  error_json("larger than " + std::to_string(settings_.max_song_bytes >> 20) + " MB a song" +
                             (room < settings_.per_guest ? " for the " + std::to_string(room) + " you may still add" : ""))};
  }
  return std::nullopt;
}

std::optional<GuestServer::Answer> GuestServer::refusal_by_address(const httplib::Request& request,
                                                                    const QueueSnapshot& queue) {
  const auto judged = addresses_.judge(ConnectionGate::address_group(request.remote_addr), queue, Clock::now());
  if (judged.verdict == AddressQuota::Verdict::room) return std::nullopt;
  const bool ceiling = judged.verdict == AddressQuota::Verdict::all_waiting;
  return Answer{status_of(ceiling ? SongStatus::unavailable : SongStatus::too_many_waiting),
                error_json(addresses_.reason(judged.verdict, judged.retry_after)), judged.retry_after};
}

void GuestServer::answer_pin(const httplib::Request& request, httplib::Response& response) {
  const GuestId guest = guest_of(request, response);
  if (!settings_.pin) return set_json(response, 200, R"({"pin_accepted":true})");
  const std::string given = request.has_param("pin") ? request.get_param_value("pin") : request.body;
  if (auto refusal = refusal_of_pin(request, guest, given)) return set_answer(response, *refusal);
  set_json(response, 200, R"({"pin_accepted":true})");
}

void GuestServer::refuse_upload_now(const httplib::Request& request, httplib::Response& response,
                                    const Answer& answer) {
  if (request.path != "/") return refuse_now(request, response, answer);
  const std::string page = page_for(guest_of(request, response), UploadReport{{}, reason_in(answer.body), false});
  set_page(response, answer.status, page);
  if (answer.retry_after.count() > 0) response.set_header("Retry-After", std::to_string(answer.retry_after.count()));
  close_after(response);
  const UniqueFd socket = connection_socket(request);
  if (socket.valid()) answer_on_socket(socket.get(), response, answer.status, page, kHtml);
}

void GuestServer::send_page(httplib::Response& response, int status, const std::string& html) {
  set_page(response, status, html);
}

std::string GuestServer::page_for(const GuestId& guest, const std::optional<UploadReport>& report,
                                  const std::optional<RemovalReport>& removal) {
  const auto listing = snapshot();
  const auto state = nlohmann::json::parse(queue_json(*listing, view_for(guest, *listing), std::time(nullptr)));
  return render_page(kGuestPageHtml, state, report, settings_.title, removal);
}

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

void GuestServer::answer_upload(const httplib::Request& request, httplib::Response& response,
                                const httplib::ContentReader& reader) {
  const GuestId guest = guest_of(request, response);
  if (auto refusal = refusal_before_body(request, guest)) {
    return refuse_upload_now(request, response, *refusal);
  }
  // The slot is taken here, after the check above, so a burst may pass it
  // together; the count taken decides.
  if (uploads_.fetch_add(1) >= upload_slots_) {
    --uploads_;
    return refuse_upload_now(request, response, busy());
  }
  struct SlotBack {
    std::atomic<int>& count;
    ~SlotBack() { --count; }
  } slot_back{uploads_};
  auto progress = std::make_shared<UploadProgress>();
  progress->socket = connection_socket(request);
  const UploadRun run = read_upload(request, reader, guest, progress);
  if (!run.whole) close_after(response);
  if (run.retry_after.count() > 0) response.set_header("Retry-After", std::to_string(run.retry_after.count()));
  const bool page = request.path == "/";
  const std::string body = page ? page_for(guest, UploadReport{run.outcomes, run.error, run.pin_accepted})
                                : upload_json(run.outcomes, run.error);
  if (!run.whole && progress->socket.valid()) {
    if (page) response.set_header("Content-Security-Policy", kPagePolicy);
    return answer_on_socket(progress->socket.get(), response, run.status, body, page ? kHtml : kJson);
  }
  if (page) return set_page(response, run.status, body);
  set_json(response, run.status, body);
}

// Checked once, when the first song begins or the form ends: a song is
// not taken while the PIN is missing or wrong, and the rest of the body is
// read and dropped, so that the browser, still sending, reads the answer.
// Only the page's form gives one; the API's PIN is a header.
class GuestServer::FormPin {
 public:
  FormPin(GuestServer& server, const httplib::Request& request, const GuestId& guest)
      : server_(server), request_(request), guest_(guest), in_form_(request.path == "/") {}

  // Whether the part goes to the batch as it is: a song not taken, or a
  // file input left empty, does not.
  bool begin_part(const std::string& name, const std::string& file_name) {
    in_pin_ = in_form_ && name == "pin";
    if (!in_form_ || name != "file") return true;
    if (file_name.empty()) return false;
    check();
    return !refusal_;
  }
  void add(std::string_view bytes) {
    if (in_pin_ && given_.size() + bytes.size() <= kFormPinLimit) given_ += bytes;
  }
  void end() {
    if (!given_.empty()) check();
  }
  bool accepted() const { return accepted_; }
  const std::optional<Answer>& refusal() const { return refusal_; }

 private:
  void check() {
    if (checked_) return;
    checked_ = true;
    if (!server_.settings_.pin || server_.guests_.pin_accepted(guest_)) return;
    if (given_.empty()) {
      refusal_ = Answer{status_of(SongStatus::pin_required), error_json("this jukebox needs its PIN to add songs")};
      return;
    }
    refusal_ = server_.refusal_of_pin(request_, guest_, given_);
    accepted_ = !refusal_;
  }

  GuestServer& server_;
  const httplib::Request& request_;
  const GuestId& guest_;
  const bool in_form_;
  bool in_pin_ = false;
  bool checked_ = false;
  bool accepted_ = false;
  std::string given_;
  std::optional<Answer> refusal_;
};

GuestServer::UploadRun GuestServer::read_upload(const httplib::Request& request, const httplib::ContentReader& reader,
                                                const GuestId& guest, const std::shared_ptr<UploadProgress>& progress) {
  const std::uint64_t limit = largest_upload_request(settings_);
  UploadBatch batch(desk_, guest, content_length(request));
  batch.from_address(ConnectionGate::address_group(request.remote_addr));
  UploadPace pace(settings_.timeout);
  FormPin form_pin(*this, request, guest);
  PaceWatch::Watched watched(pace_, progress);
  bool over_limit = false;
  bool no_song = false;
  const bool in_form = request.path == "/";
  const bool whole = reader(
      [&](const httplib::MultipartFormData& part) {
        if (progress->too_slow) return false;
        const bool song = form_pin.begin_part(part.name, part.filename);
        batch.begin_part(song ? part.name : std::string(), part.filename);
        return true;
      },
      [&](const char* data, std::size_t size) {
        pace.received(size);
        progress->bytes += size;
        if (pace.bytes() > limit) return !(over_limit = true);
        if (progress->too_slow) return false;
        form_pin.add(std::string_view(data, size));
        batch.add(std::string_view(data, size));
        // What is no song is refused from its first bytes, not its last;
        // the page's form is read to its end, as a browser shows no answer
        // before it has sent its form.
        return !(no_song = in_form ? false : batch.refused_as_no_song());
      });
  UploadRun run;
  run.whole = whole;
  if (whole) {
    batch.end_part();
    form_pin.end();
  } else {
    const bool timed_out = !no_song && (progress->too_slow || pace.stalled());
    const SongStatus cause = no_song      ? SongStatus::not_mpeg_audio
                             : over_limit ? SongStatus::too_large
                             : timed_out  ? SongStatus::too_slow
                                          : SongStatus::bad_request;
    run.error = no_song       ? not_a_song_reason()
                : over_limit  ? "the upload is larger than " + std::to_string(limit >> 20) + " MB"
                : timed_out ? "the upload was too slow"
                            : "the upload was cut short or its form is broken";
    batch.abandon_part(cause, run.error);
    run.status = status_of(cause);
  }
  run.outcomes = batch.outcomes();
  run.pin_accepted = form_pin.accepted();
  if (batch.any_accepted()) {
    give_way_to_guests();
    // The guest's next look at the queue must show the new song.
    queue_changed();
    if (fair_share_) fair_share_->wake();
  }
  if (run.status == 0) settle_whole(run, form_pin.refusal(), batch.any_accepted(), request.path == "/");
  return run;
}

// A body read to its end: 200 when a song was taken (or the form gave the
// right PIN alone), else the first refusal.
void GuestServer::settle_whole(UploadRun& run, const std::optional<Answer>& pin_refusal, bool any_accepted,
                               bool page) {
  if (pin_refusal) {
    run.status = pin_refusal->status;
    run.error = reason_in(pin_refusal->body);
    run.retry_after = pin_refusal->retry_after;
  } else if (any_accepted || (run.outcomes.empty() && run.pin_accepted)) {
    run.status = 200;
  } else if (!run.outcomes.empty()) {
    run.status = status_of(run.outcomes.front().status);
    run.error = run.outcomes.front().reason;
  } else {
    run.status = 400;
    // The page says no song was chosen.
    if (!page) run.error = "no part named \"file\" in the form";
  }
}

}  // namespace cuedeck::web
