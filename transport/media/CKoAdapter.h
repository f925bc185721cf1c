// Picks a local interface address for binding the peer-to-peer UDP socket.
#pragma once

#include <ifaddrs.h>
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
  // The first and the second entry of list that are up, not a loopback and
  // of family; null where there is none. The entries belong to list.
  static void GetDefaultAdapters(int family, const ifaddrs* list, const ifaddrs*& first,
                                 const ifaddrs*& second);
  // The family's address of the interface called name, or else (AF_INET and
  // AF_INET6) the address that name spells when an interface holds it, with
  // port; 0, or -1 when there is none.
  static int GetSocketAddressForAdapter(int family, const char* name, uint16_t port, QvSocketAddress& out);
};
