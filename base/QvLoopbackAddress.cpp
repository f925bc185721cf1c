/*
 * Decides from the parsed address bytes alone, without resolving a name.
 */
#include "base/QvLoopbackAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>

bool QvIsLoopbackAddress(std::string_view host) {
  // Brackets hold an IPv6 address only, as in a URL.
  const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  // Copied because inet_pton needs a terminating null, which a string_view does not promise.
  const std::string text(bracketed ? host.substr(1, host.size() - 2) : host);
  in_addr v4{};
  if (!bracketed && inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return false;
  // A mapped address keeps its IPv4 part in bytes 12 to 15.
  return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
}
