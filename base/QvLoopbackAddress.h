// Whether a server is this machine by its address: the one rule by which the
// application and the transport library decide where plain HTTP, a plain web
// socket and a certificate that fails its checks may be accepted (with the
// bad-certificate switch only).
#pragma once

#include <string_view>

// True for an IPv4 address of 127.0.0.0/8, the IPv6 loopback address ::1 and
// an IPv4-mapped IPv6 address of 127.0.0.0/8, written as an address (IPv6
// with or without brackets). A name is never loopback, not even "localhost":
// what it resolves to is up to the resolver of the moment.
bool QvIsLoopbackAddress(std::string_view host);
