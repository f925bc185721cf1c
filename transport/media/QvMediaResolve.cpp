/*
 * Tries IPv4 first when it is preferred, then IPv6, and fills the address from the first lookup
 * that succeeds.
 */
#include "transport/media/QvMediaResolve.h"

#include <sys/socket.h>

#include "base/QvTracerClient.h"

bool QvPickResolvedAddress(const QvAsyncResolver& resolver, bool prefer_ip4, QvSocketAddress* out) {
  if (prefer_ip4) {
    if (resolver.GetResolvedAddress(AF_INET, out)) return true;
    QV_LOG_INFO("fail to get ip4 address");
  }
  if (resolver.GetResolvedAddress(AF_INET6, out)) return true;
  QV_LOG_INFO("fail to get ip6 address");
  return false;
}
