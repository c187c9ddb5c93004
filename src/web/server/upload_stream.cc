// An upload's body read part by part as it streams in: each song handed
// to the song desk as its bytes come, the page form's PIN checked before
// its first song, and the body's size and pace held to their limits.
#include "web/server/answers.h"
#include "web/server/guest_server.h"

namespace cuedeck::web {
namespace {

using Clock = std::chrono::steady_clock;

// A PIN is a few digits; more of the form's field is not kept.
constexpr std::size_t kFormPinLimit = 256;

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

}  // namespace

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
