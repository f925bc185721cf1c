// Proxy settings of a socket factory: an HTTPS proxy that tunnels with CONNECT
// (Basic authentication) or a SOCKS5 proxy (RFC 1928, user name and password
// of RFC 1929). There is no automatic proxy detection here.
//
// Threading: a plain value; no shared state.
#pragma once

#include <string>

#include "transport/net/QvCryptString.h"
#include "transport/net/QvSocketAddress.h"

enum QvProxyType : int {
  kQvProxyNone = 0,
  kQvProxyHttps = 1,  // HTTP CONNECT tunnel
  kQvProxySocks5 = 2,
};

struct QvProxyInfo {
  QvProxyType type = kQvProxyNone;
  QvSocketAddress address;
  // Used when not empty; the password is wiped when the value is destroyed.
  std::string username;
  QvCryptString password;

  bool IsSet() const { return type == kQvProxyHttps || type == kQvProxySocks5; }
};
