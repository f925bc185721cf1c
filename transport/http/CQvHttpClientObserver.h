// Receives the outcome of CQvHttpClient requests and lends them connection
// pools. Called on the client's thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "transport/net/QvProxyInfo.h"
#include "transport/net/QvSocketAddress.h"

class CQvHttpClient;
class QvReuseSocketPool;

class CQvHttpClientObserver {
 public:
  using Headers = std::multimap<std::string, std::string>;

  // The server answered 200.
  virtual void OnComplete(CQvHttpClient* client, Headers& headers, const std::string& body) = 0;
  // A transport failure (codeType 20, 30 with a proxy) or an unaccepted status (codeType 10).
  virtual void OnError(CQvHttpClient* client, int error, uint32_t codeType, Headers& headers,
                       const std::string& body) = 0;
  // Body progress of an upload or a download.
  virtual void OnProgress(CQvHttpClient* client, uint64_t total, uint64_t done) = 0;
  // A 3xx answer that is not followed.
  virtual void OnRedirect(CQvHttpClient* client, Headers& headers, const std::string& body) = 0;
  // A pool for the exchange about to start, already marked in use; the pool
  // must live until the client has let it go.
  virtual QvReuseSocketPool* AssignReuseSocketPool(const QvSocketAddress& server, bool secure,
                                                   const std::string& host, const QvProxyInfo& proxy,
                                                   const std::string& userAgent) = 0;

 protected:
  ~CQvHttpClientObserver() = default;
};
