#include "transport/media/CKoAdapter.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>

int CKoAdapter::GetBestAddressForSocketBind(bool first, int family, uint16_t port, QvSocketAddress& out) {
  if (!first) return -1;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return -1;
  int result = -1;
  for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != family) continue;
    if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK)) continue;
    ConstructorAddress(*entry->ifa_addr, out);
    out.SetPort(port);
    result = 0;
    break;
  }
  freeifaddrs(list);
  return result;
}

void CKoAdapter::ConstructorAddress(const sockaddr& address, QvSocketAddress& out) {
  if (address.sa_family == AF_INET) {
    sockaddr_in v4;
    std::memcpy(&v4, &address, sizeof v4);
    boost::asio::ip::address_v4::bytes_type bytes;
    std::memcpy(bytes.data(), &v4.sin_addr, bytes.size());
    out = QvSocketAddress(boost::asio::ip::address_v4(bytes), out.port());
  } else if (address.sa_family == AF_INET6) {
    sockaddr_in6 v6;
    std::memcpy(&v6, &address, sizeof v6);
    boost::asio::ip::address_v6::bytes_type bytes;
    std::memcpy(bytes.data(), &v6.sin6_addr, bytes.size());
    out = QvSocketAddress(boost::asio::ip::address_v6(bytes, v6.sin6_scope_id), out.port());
  }
}
