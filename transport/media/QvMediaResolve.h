// The address a media socket takes from a finished name lookup.
#pragma once

#include "transport/net/QvAsyncResolver.h"
#include "transport/net/QvSocketAddress.h"

// With prefer_ip4 the IPv4 address, else (or when there is none) the IPv6
// one; prefer_ip4 false takes IPv6 only. Each miss is logged ("fail to get
// ip4 address", "fail to get ip6 address"). False when none was found.
bool QvPickResolvedAddress(const QvAsyncResolver& resolver, bool prefer_ip4, QvSocketAddress* out);
