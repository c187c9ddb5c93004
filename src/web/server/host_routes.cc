// The host's page: /host and its script, and the API behind it, each
// request carrying the host's secret in X-Cuedeck-Host. Wrong secrets
// are limited by address as wrong PINs are.
#include <ctime>
#include <unistd.h>
#include <iostream>
#include <nlohmann/json.hpp>

#include "base/journal.h"
#include "web/http/httplib_workarounds.h"
#include "web/page/host_page.h"
#include "web/server/guest_server.h"
#include "web/uploads/song_removal.h"
#include "web/views/song_id.h"

namespace cuedeck::web {
namespace {

using nlohmann::json;

constexpr int kTooManyRequests = 429;
// Everything not named here is refused, so a script or style written into the host's page itself
// would not run: both must come as files from this server, and so must each address the script
// asks. Images alone may also be data: URLs.
constexpr const char* kHostPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
    "img-src 'self' data:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// Labels and error texts may hold bytes that are not valid UTF-8, on which a plain dump() throws.
// The replace handler puts a replacement character there instead, and the -1 keeps the JSON on one
// line.
std::string text_of(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// A field left out and a field left empty both come back as an empty string, so the handlers
// cannot tell them apart.
std::string form_value(const httplib::Request& request, const char* name) {
  return request.has_param(name) ? request.get_param_value(name) : std::string();
}

}  // namespace

// Nothing returned means the request may go on. Otherwise the answer is 403 for a missing or wrong
// secret and 429 while the address is shut out. The verdict of host_limit_ decides, not the
// comparison alone.
std::optional<GuestServer::Answer> GuestServer::refusal_of_host(const httplib::Request& request) {
  const std::string given = request.get_header_value(std::string(kHostSecretHeader));
  // Asking without a secret is no guess at it.
  if (given.empty()) return Answer{403, error_json("the host's page needs the host's secret")};
  // With no secret configured no value is right, and whatever is given goes to the limit as wrong.
  // The comparison takes constant time so that its length does not tell how much of a guess
  // matched.
  const bool right = !host_secret_.empty() && equal_in_constant_time(host_secret_, given);
  const std::string address = client_address(request.remote_addr);
  const auto judged = host_limit_.judge(address, right, std::chrono::steady_clock::now());
  switch (judged.verdict) {
    case PinLimit::Verdict::right:
      return std::nullopt;
    case PinLimit::Verdict::wrong:
      // Only the wrong secret that brings on a shut-out is written to the journal, so a run of
      // guesses does not fill it. That request itself still gets the 403; the 429 is for a refused
      // verdict.
      if (judged.shut_out.count() > 0) write_journal_line(STDERR_FILENO, JournalPriority::warning, "cuedeck-web: wrong host secrets from " + std::string(address));
      return Answer{403, error_json("wrong host secret")};
    case PinLimit::Verdict::refused:
      break;
  }
  return Answer{kTooManyRequests,
                error_json("too many wrong host secrets; try again in " + std::to_string(judged.retry_after.count()) +
                           " seconds"),
                judged.retry_after};
}

// Builds on the JSON the guests get, made for an empty GuestView, then takes out "you" and adds
// what only the host sees: whose song each is, the guests refused, and the id a skip needs.
std::string GuestServer::host_queue_json() {
  // The shared pointer is held to the end because the listing thread may put a newer snapshot in
  // place meanwhile; the reference below would otherwise outlive its listing.
  const auto listed = snapshot();
  const QueueSnapshot& listing = *listed;
  json state = json::parse(queue_json(listing, GuestView{}, std::time(nullptr)));
  state.erase("you");
  auto& queue = state["queue"];
  // Songs are matched by place, so queue_json must write the queue in the listing's order. Both
  // sizes bound the loop, as indexing a JSON array past its end would add null entries to it. A
  // song without a known guest gets no "guest" field.
  for (std::size_t i = 0; i < listing.queue.size() && i < queue.size(); ++i) {
    const auto note = guests_.note_of(listing.queue[i].key);
    if (!note || note->guest.empty()) continue;
    queue[i]["guest"] = party_.handle_of(note->guest);
  }
  json refused = json::array();
  for (const auto& handle : party_.refused_handles()) {
    const auto guest = party_.guest_of_handle(handle);
    // A handle that leads to no guest, or to one without a nickname, still gets its entry, with
    // null for the nickname, so that the host sees every refusal.
    const auto nickname = guest ? guests_.nickname_of(*guest) : std::nullopt;
    refused.push_back(json{{"guest", handle}, {"nickname", nickname ? json(*nickname) : json(nullptr)}});
  }
  state["refused_guests"] = refused;
  // The song playing, named so that a skip ends it and never the next.
  if (state["now_playing"].is_object() && listing.run_state == dos::RunState::running) {
    if (const auto playing = dos::playing_song(drive_.root())) state["now_playing"]["skip"] = dos::to_text(*playing);
  }
  return text_of(state);
}

GuestServer::Answer GuestServer::refuse_guest(const std::string& handle) {
  const auto guest = party_.guest_of_handle(handle);
  if (!guest) return Answer{404, error_json("no such guest")};
  // Refused first, then the songs removed: an upload asking from here on is turned away by
  // refusal_before_body and cannot add to the songs being cleared.
  party_.refuse(*guest);
  int removed = 0;
  for (const auto& key : guests_.songs_of(*guest)) {
    // Only removals answered with 200 count, and one that fails does not stop the rest: of three
    // songs with one not removed, the answer is still 200 with "removed" 2.
    removed += remove_song(song_id(key), std::nullopt, true).status == 200 ? 1 : 0;
  }
  party_.tell(*guest, "The host has refused your songs.");
  write_journal_line(STDERR_FILENO, JournalPriority::notice, "cuedeck-web: the host refused a guest; " + std::to_string(removed) + " of their songs removed");
  return Answer{200, text_of(json{{"refused", handle}, {"removed", removed}})};
}

// The id alone picks the song, in the text form host_queue_json gives out as "skip"; the label
// only words the journal line and the answer. Text that is no id gives 400, a skip that could not
// be requested 409 with the reason.
GuestServer::Answer GuestServer::skip_song(std::string_view id, const std::string& label) {
  const auto song = dos::song_identity_from_text(id);
  if (!song) return Answer{400, error_json("no such song")};
  std::string error;
  if (!dos::request_skip(drive_.root(), *song, &error)) return Answer{409, error_json("not skipped: " + error)};
  // Marks the listing out of date, so the next snapshot() waits for a newer one rather than
  // serving the one from before the skip.
  queue_changed();
  write_journal_line(STDERR_FILENO, JournalPriority::notice, "cuedeck-web: the host skipped " + label);
  return Answer{200, text_of(json{{"skipped", label}})};
}

// The page and its script are fixed text and go out without the secret. Whatever shows or changes
// the party's state is under /api/host, and a new route there must be wrapped in host_only to be
// checked.
void GuestServer::set_host_routes() {
  server_.Get("/host", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Content-Security-Policy", kHostPolicy);
    response.set_content(std::string(kHostPageHtml), "text/html; charset=utf-8");
  });
  server_.Get("/host.js", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(std::string(kHostPageScript), "text/javascript; charset=utf-8");
  });
  auto host_only = [this](auto answer) {
    // The answer is captured by copy because the server keeps this handler long after
    // set_host_routes has returned. It runs only once refusal_of_host has let the request through.
    return [this, answer](const httplib::Request& request, httplib::Response& response) {
      if (auto refusal = refusal_of_host(request)) return set_answer(response, *refusal);
      set_answer(response, answer(request));
    };
  };
  server_.Get("/api/host/queue", host_only([this](const httplib::Request&) { return Answer{200, host_queue_json()}; }));
  server_.Post("/api/host/remove", host_only([this](const httplib::Request& request) {
                 return remove_song(form_value(request, "song"), std::nullopt, true);
               }));
  server_.Post("/api/host/skip", host_only([this](const httplib::Request& request) {
                 const auto listing = snapshot();
                 const std::string label =
                     listing->playing ? song_label(listing->playing_details, listing->playing->name) : "the song";
                 return skip_song(form_value(request, "song"), label);
               }));
  server_.Post("/api/host/refuse", host_only([this](const httplib::Request& request) {
                 return refuse_guest(form_value(request, "guest"));
               }));
}

}  // namespace cuedeck::web
