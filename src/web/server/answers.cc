// The answers the guest server's routes share.
#include "web/server/answers.h"

#include <nlohmann/json.hpp>

namespace cuedeck::web {

// Builds JSON and page responses, puts error bodies and waits into words, and reads the request
// facts that routes share. No state is kept here: what close_after sets on a response, closes
// reads back from that same response.
std::optional<std::uint64_t> content_length(const httplib::Request& request) {
  if (!request.has_header("Content-Length")) return std::nullopt;
  const std::string text = request.get_header_value("Content-Length");
  std::uint64_t value = 0;
  for (char c : text) {
    // Tested before the multiplication, so the value cannot wrap round to a small length. "12a"
    // gives UINT64_MAX, an empty value gives 0.
    if (c < '0' || c > '9' || value > (UINT64_MAX - 9) / 10) return UINT64_MAX;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

void set_json(httplib::Response& response, int status, const std::string& body) {
  response.status = status;
  response.set_content(body, kJson);
}

void set_page(httplib::Response& response, int status, const std::string& html) {
  response.status = status;
  response.set_header("Content-Security-Policy", kPagePolicy);
  response.set_content(html, kHtml);
}

std::string reason_in(const std::string& error_body) {
  // Parsing without exceptions turns bad JSON into a discarded value, which is no object, so the
  // body comes back unchanged.
  const auto answer = nlohmann::json::parse(error_body, nullptr, false);
  return answer.is_object() && answer.contains("error") && answer["error"].is_string() ? answer["error"].get<std::string>()
                                                                                       : error_body;
}

std::string wait_text(std::chrono::seconds wait) {
  if (wait < std::chrono::minutes(2)) return std::to_string(wait.count()) + " seconds";
  // Rounded up, so that nobody comes back too early: 121 seconds become "3 minutes".
  return std::to_string(std::chrono::ceil<std::chrono::minutes>(wait).count()) + " minutes";
}

void close_after(httplib::Response& response) { response.set_header("Connection", "close"); }

bool closes(const httplib::Response& response) { return response.get_header_value("Connection") == "close"; }

bool is_upload(const httplib::Request& request) {
  return request.method == "POST" && (request.path == "/api/upload" || request.path == "/");
}

}  // namespace cuedeck::web
