// POST /api/upload, and POST / from the page's form: the refusals an
// upload gets before its body (the PIN, the form, the guest's room, the
// address's songs, too many uploads at once), the slot it takes, and its
// answer in the form its sender reads.
#include <algorithm>

#include "web/http/httplib_workarounds.h"
#include "web/server/answers.h"
#include "web/server/guest_server.h"
#include "web/views/api_json.h"

namespace cuedeck::web {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kFormOverheadPerSong = 64 * 1024;
// When a guest turned away for too many uploads at once may try again.
constexpr std::chrono::seconds kBusyRetry{10};

}  // namespace

std::uint64_t request_limit(const WebSettings& settings, int songs) {
  return static_cast<std::uint64_t>(songs) * (settings.max_song_bytes + kFormOverheadPerSong);
}

int upload_slots(const WebSettings& settings) { return std::max(1, settings.max_connections * 3 / 4); }

std::uint64_t largest_upload_request(const WebSettings& settings) { return request_limit(settings, settings.per_guest); }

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

}  // namespace cuedeck::web
