// What the guest server's routes answer with: the content types, the
// page's security policy, a JSON or page answer, and the request headers
// more than one route reads.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "web/uploads/song_desk.h"

namespace cuedeck::web {

inline constexpr const char* kJson = "application/json; charset=utf-8";
inline constexpr const char* kHtml = "text/html; charset=utf-8";
inline constexpr const char* kPagePolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
    "img-src 'self' data:; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";
inline constexpr int kTooManyRequests = 429;

inline int status_of(SongStatus status) { return static_cast<int>(status); }

// The body's length as its header gives it; UINT64_MAX when that is no
// number, nullopt when there is none.
std::optional<std::uint64_t> content_length(const httplib::Request& request);

void set_json(httplib::Response& response, int status, const std::string& body);
// The page as an answer, with the page's own security policy.
void set_page(httplib::Response& response, int status, const std::string& html);

// The reason an error answer of the API gives, for the page to say.
std::string reason_in(const std::string& error_body);

std::string wait_text(std::chrono::seconds wait);

// An answer given before the whole body was read: the rest of it must not
// be taken for the next request.
void close_after(httplib::Response& response);
bool closes(const httplib::Response& response);

// Songs come to /api/upload from scripts and the page's script, and to /
// from the page's form when the browser runs no script.
bool is_upload(const httplib::Request& request);

}  // namespace cuedeck::web
