// Starts the object manager's plain HTTP GET requests on the core's HTTP
// connection manager, which implements it. Current() is that manager, found
// anew at each call: null before it is made and after it went. Main thread
// only.
#pragma once

#include <string>

#include "core/interfaces/IHttpConnectionMgrDelegate.h"
#include "core/interfaces/QVInstalledLookup.h"
#include "transport/api/QvTransportRecords.h"

class IQVHttpRequests : public QVInstalledLookup<IQVHttpRequests> {
 public:
  // The result of a start or a cancel without a transport.
  static constexpr int kNoTransport = -1;

  // Starts one GET exchange and returns the transport's result (0 started,
  // kNoTransport without a transport); its outcome reaches the delegate.
  virtual int HttpGet(LPQV_TPHTTPCONFIG config, LPQV_TPNETWORKPROXY proxy, IHttpConnectionMgrDelegateWeakPtr delegate,
                      const std::string& request_id) = 0;

 protected:
  ~IQVHttpRequests() = default;
};
