// The join parameters of a session transport, filled on the network thread by
// the transport's JoinSession_i from the conference record and by
// UpdateProxy_i from the proxy record.
//
// Threading: network thread only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "transport/net/QvProxyInfo.h"

class IFilter;

struct CQvTransportParam {
  uint32_t m_nConfId = 0;
  std::string m_strRosterId;
  std::string m_strAuthorization;
  std::string m_strUrl;
  std::string m_strWsUrl;
  uint32_t m_nUdpPort = 0;
  uint32_t m_nTcpPort = 0;
  QvProxyInfo m_proxyInfo;
  IFilter* m_pFilter = nullptr;  // not owned
  uint16_t m_nFlags = 0;
  std::string m_strServerIpUrl;
  std::string m_strUserAgent;
  std::string m_strCookie;
  std::string m_strFingerprint;
  std::string m_strSdp;
  std::vector<std::pair<std::string, std::string>> m_extraHeaders;  // sent by the web-socket handshake
  uint32_t m_nThroughput = 0;  // bytes per second; 0: the web-socket client's default
  bool m_bSmooth = false;      // send pacing on
};
