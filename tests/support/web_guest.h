// One browser for the end-to-end tests: an HTTP client that keeps the
// cookie the server gives it, and may carry it to a server started anew.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace cuedeck::testing {

class Guest {
 public:
  explicit Guest(int port, std::string cookie = {}) : client_("127.0.0.1", port), cookie_(std::move(cookie)) {
    client_.set_read_timeout(20, 0);
  }
  nlohmann::json queue() {
    auto answer = client_.Get("/api/queue", headers());
    keep_cookie(answer);
    EXPECT_TRUE(answer && answer->status == 200);
    return answer ? nlohmann::json::parse(answer->body) : nlohmann::json();
  }
  // The queue once `shown(state)` holds: the server lists the drive afresh
  // at most twice a second, so a change on the drive shows a moment later.
  // The last answer when it has not shown within 5 s.
  template <typename Shown>
  nlohmann::json queue_once(Shown shown) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    nlohmann::json state = queue();
    while (!shown(state) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      state = queue();
    }
    return state;
  }
  httplib::Result upload(const std::vector<std::pair<std::string, std::string>>& files,
                         const httplib::Headers& extra = {}) {
    httplib::MultipartFormDataItems items;
    for (const auto& [name, content] : files) items.push_back({"file", content, name, "audio/mpeg"});
    httplib::Headers all = headers();
    all.insert(extra.begin(), extra.end());
    auto answer = client_.Post("/api/upload", all, items);
    keep_cookie(answer);
    return answer;
  }
  // A form post of urlencoded `body` to `path`.
  httplib::Result post_form(const std::string& path, const std::string& body) {
    auto answer = client_.Post(path.c_str(), headers(), body, "application/x-www-form-urlencoded");
    keep_cookie(answer);
    return answer;
  }
  httplib::Client& client() { return client_; }
  const std::string& cookie() const { return cookie_; }

 private:
  httplib::Headers headers() const {
    return cookie_.empty() ? httplib::Headers{} : httplib::Headers{{"Cookie", cookie_}};
  }
  void keep_cookie(const httplib::Result& answer) {
    if (!answer || !answer->has_header("Set-Cookie")) return;
    const std::string set = answer->get_header_value("Set-Cookie");
    cookie_ = set.substr(0, set.find(';'));
  }
  httplib::Client client_;
  std::string cookie_;
};

}  // namespace cuedeck::testing
