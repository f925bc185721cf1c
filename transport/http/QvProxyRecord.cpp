/*
 * Turns a raw proxy record into the runtime's proxy settings, with the HTTP flags taking
 * precedence over SOCKS5 when both are set.
 */
#include "transport/http/QvProxyRecord.h"

#include <cwchar>
#include <iterator>

namespace {
constexpr size_t kMaxProxyHost = 64;
}  // namespace

QvProxyInfo QvProxyInfoFromRecord(const QV_TPNETWORKPROXY& proxy) {
  QvProxyInfo info;
  if (proxy.nHttpEnabled || proxy.nHttpsEnabled) {
    info.type = kQvProxyHttps;
  } else if (proxy.nSocket5Enabled) {
    info.type = kQvProxySocks5;
  } else {
    return info;
  }
  // The scan is bounded by the array, so a field without a terminator is not read past its end.
  const size_t hostLength = wcsnlen(proxy.wszProxy, std::size(proxy.wszProxy));
  const std::string host = hostLength < kMaxProxyHost ? QvRecordText(proxy.wszProxy) : std::string();
  info.address = QvSocketAddress(host, static_cast<uint16_t>(proxy.nPort));
  if (proxy.nAuthentication) {
    info.username = QvRecordText(proxy.wszUserName);
    info.password.Set(QvRecordText(proxy.wszPassword));
  }
  return info;
}
