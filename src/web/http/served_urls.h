// The addresses at which guests reach the page. A wildcard listen address
// (0.0.0.0, ::) is served on every interface, so its URLs are those of the
// machine's own addresses, the network ones first: the first goes into the
// QR code.
#pragma once

#include <string>
#include <vector>

#include "web/web_settings.h"

namespace cuedeck::web {

std::vector<std::string> served_urls(const std::string& host, int port);

// "http://HOST:PORT/", the host bracketed when it is an IPv6 literal.
std::string url_for(const std::string& host, int port);

}  // namespace cuedeck::web
