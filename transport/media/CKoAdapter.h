// Picks a local interface address for binding the peer-to-peer UDP socket.
#pragma once

#include <sys/socket.h>

#include <cstdint>

#include "transport/net/QvSocketAddress.h"

class CKoAdapter {
 public:
  // With first set: the address of family (AF_INET or AF_INET6) of the first
  // interface that is up and not a loopback, with port; 0. -1 when there is
  // none, the list cannot be read, or first is false.
  static int GetBestAddressForSocketBind(bool first, int family, uint16_t port, QvSocketAddress& out);
  // The IPv4 or IPv6 address of a sockaddr into out (port kept); other
  // families leave out as it is.
  static void ConstructorAddress(const sockaddr& address, QvSocketAddress& out);
};
