// Interface addresses with getifaddrs.
#include "web/http/served_urls.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <memory>

namespace cuedeck::web {
namespace {

// Turns a listen address into the URLs it is reached at. A wildcard is replaced by the addresses
// of interfaces that are up, taken from the getifaddrs list, which the deleter frees on every way
// out; any other host stands for itself. Each address then passes through url_for in the order
// collected.
struct InterfacesDeleter {
  void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

// The machine's addresses of one family, network ones before loopback.
std::vector<std::string> interface_addresses(int family) {
  ifaddrs* raw = nullptr;
  if (getifaddrs(&raw) != 0) return {};
  std::unique_ptr<ifaddrs, InterfacesDeleter> list(raw);
  std::vector<std::string> network, loopback;
  for (const ifaddrs* item = raw; item; item = item->ifa_next) {
    // An interface may have no address at all, so the null test must come before the family is
    // read.
    if (!item->ifa_addr || item->ifa_addr->sa_family != family || !(item->ifa_flags & IFF_UP)) continue;
    char text[INET6_ADDRSTRLEN] = {};
    const void* address = family == AF_INET
                              ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(item->ifa_addr)->sin_addr)
                              : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(item->ifa_addr)->sin6_addr);
    if (!inet_ntop(family, address, text, sizeof text)) continue;
    // Link-local IPv6 addresses need a zone that a URL cannot carry well.
    if (family == AF_INET6 && std::string_view(text).starts_with("fe80")) continue;
    (item->ifa_flags & IFF_LOOPBACK ? loopback : network).push_back(text);
  }
  network.insert(network.end(), loopback.begin(), loopback.end());
  return network;
}

}  // namespace

std::string url_for(const std::string& host, int port) {
  // A colon marks an IPv6 literal: "::1" becomes "[::1]", so its colons cannot be taken for the
  // one before the port.
  const bool ipv6 = host.find(':') != std::string::npos;
  return "http://" + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port) + "/";
}

std::vector<std::string> served_urls(const std::string& host, int port) {
  std::vector<std::string> addresses;
  if (host == "0.0.0.0") {
    addresses = interface_addresses(AF_INET);
  } else if (host == "::") {
    addresses = interface_addresses(AF_INET);
    for (auto& address : interface_addresses(AF_INET6)) addresses.push_back(address);
  }
  // Covers a named host as well as a wildcard for which no address was found, so the result holds
  // at least one URL.
  if (addresses.empty()) addresses.push_back(host);
  std::vector<std::string> urls;
  for (const auto& address : addresses) urls.push_back(url_for(address, port));
  return urls;
}

}  // namespace cuedeck::web
