// The PIN: POST /api/pin, and the check every way of giving it passes,
// with the wrong PINs limited by address.
#include <unistd.h>

#include "base/journal.h"
#include "web/server/answers.h"
#include "web/server/guest_server.h"
#include "web/views/api_json.h"

namespace cuedeck::web {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

// Reads settings_.pin without a check, so a caller must know a PIN is set, as answer_pin and
// refusal_before_body do. Nothing returned means the PIN was right and the guest is remembered for
// it.
std::optional<GuestServer::Answer> GuestServer::refusal_of_pin(const httplib::Request& request, const GuestId& guest,
                                                               std::string_view given) {
  const bool right = equal_in_constant_time(*settings_.pin, given);
  const std::string address = client_address(request.remote_addr);
  const auto judged = pin_limit_.judge(address, right, Clock::now());
  switch (judged.verdict) {
    case PinLimit::Verdict::right:
      // From here on pin_accepted holds for this guest, and refusal_before_body lets their uploads
      // pass without the PIN being sent again.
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

void GuestServer::answer_pin(const httplib::Request& request, httplib::Response& response) {
  const GuestId guest = guest_of(request, response);
  // Without a PIN set anything given is accepted, and neither the limit nor the guest's record is
  // touched.
  if (!settings_.pin) return set_json(response, 200, R"({"pin_accepted":true})");
  // A client may send the PIN as a form field or as the bare body. The body is taken whole, with
  // nothing trimmed, so a line break at its end counts as part of the PIN.
  const std::string given = request.has_param("pin") ? request.get_param_value("pin") : request.body;
  if (auto refusal = refusal_of_pin(request, guest, given)) return set_answer(response, *refusal);
  set_json(response, 200, R"({"pin_accepted":true})");
}

}  // namespace cuedeck::web
