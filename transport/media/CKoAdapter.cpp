/*
 * Finds local interface addresses through getifaddrs. The public lookups read the list afresh on
 * each call, pick an entry by family and by flags or name, and convert its sockaddr with
 * ConstructorAddress before setting the port. The chosen entries point into the list, so the list
 * is held until the conversion is done.
 */
#include "transport/media/CKoAdapter.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <boost/system/error_code.hpp>
#include <cstring>
#include <memory>

namespace {

struct FreeInterfaces {
  // The list is a single allocation as far as callers are concerned and is released through its
  // head, so the entries must not be freed one by one.
  void operator()(ifaddrs* list) const { freeifaddrs(list); }
};
using Interfaces = std::unique_ptr<ifaddrs, FreeInterfaces>;

// The system's interface list; null when it cannot be read.
Interfaces ReadInterfaces() {
  ifaddrs* list = nullptr;
  return Interfaces(getifaddrs(&list) == 0 ? list : nullptr);
}

bool HasFamily(const ifaddrs* entry, int family) {
  // getifaddrs can report an interface without an address, so the pointer is tested before the
  // family is read.
  return entry->ifa_addr && entry->ifa_addr->sa_family == family;
}

}  // namespace

void CKoAdapter::GetDefaultAdapters(int family, const ifaddrs* list, const ifaddrs*& first,
                                    const ifaddrs*& second) {
  first = second = nullptr;
  // The first match fills first and the next one fills second, which ends the loop. With lo, wlan0
  // and eth0 all up, the result is wlan0 and eth0 in list order.
  for (const ifaddrs* entry = list; entry && !second; entry = entry->ifa_next) {
    if (!HasFamily(entry, family) || !(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK))
      continue;
    (first ? second : first) = entry;
  }
}

int CKoAdapter::GetBestAddressForSocketBind(bool first, int family, uint16_t port, QvSocketAddress& out) {
  if (!first) return -1;
  const Interfaces list = ReadInterfaces();
  const ifaddrs* chosen = nullptr;
  const ifaddrs* unused = nullptr;
  GetDefaultAdapters(family, list.get(), chosen, unused);
  if (!chosen) return -1;
  ConstructorAddress(*chosen->ifa_addr, out);
  out.SetPort(port);
  return 0;
}

int CKoAdapter::GetSocketAddressForAdapter(int family, const char* name, uint16_t port,
                                           QvSocketAddress& out) {
  if (!name) return -1;
  const Interfaces list = ReadInterfaces();
  const ifaddrs* found = nullptr;
  for (const ifaddrs* entry = list.get(); entry && !found; entry = entry->ifa_next)
    if (HasFamily(entry, family) && entry->ifa_name && std::strcmp(entry->ifa_name, name) == 0) found = entry;
  // An interface name wins over an address. Only when no name matches is the text tried as an
  // address; for a name such as "eth9" the parse sets error and the second loop does not run.
  if (!found && (family == AF_INET || family == AF_INET6)) {
    boost::system::error_code error;
    const auto spelt = boost::asio::ip::make_address(name, error);
    for (const ifaddrs* entry = list.get(); !error && entry && !found; entry = entry->ifa_next) {
      if (!HasFamily(entry, family)) continue;
      QvSocketAddress held;
      ConstructorAddress(*entry->ifa_addr, held);
      // The whole list is searched here without looking at the flags, so an address on a loopback
      // or on an interface that is down can match too.
      if (held.ipaddr() == spelt) found = entry;
    }
  }
  if (!found) return -1;
  ConstructorAddress(*found->ifa_addr, out);
  out.SetPort(port);
  return 0;
}

void CKoAdapter::ConstructorAddress(const sockaddr& address, QvSocketAddress& out) {
  if (address.sa_family == AF_INET) {
    sockaddr_in v4;
    // Copying into a local of the right type avoids reading the generic sockaddr through a pointer
    // of another type. The caller's address must really be as large as its family says.
    std::memcpy(&v4, &address, sizeof v4);
    boost::asio::ip::address_v4::bytes_type bytes;
    std::memcpy(bytes.data(), &v4.sin_addr, bytes.size());
    out = QvSocketAddress(boost::asio::ip::address_v4(bytes), out.port());
  } else if (address.sa_family == AF_INET6) {
    sockaddr_in6 v6;
    std::memcpy(&v6, &address, sizeof v6);
    boost::asio::ip::address_v6::bytes_type bytes;
    std::memcpy(bytes.data(), &v6.sin6_addr, bytes.size());
    // The scope id goes along because a link-local IPv6 address does not tell by itself which
    // interface it belongs to.
    out = QvSocketAddress(boost::asio::ip::address_v6(bytes, v6.sin6_scope_id), out.port());
  }
}
