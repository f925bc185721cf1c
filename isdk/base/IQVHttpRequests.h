// Starts the object manager's plain HTTP GET requests on the core's HTTP
// connection manager, which implements it. Current() is that manager, found
// anew at each call: null before it is made and after it went. Main thread
// only.
#pragma once

#include <string>

#include "QvTransportRecords.h"
#include "base/IHttpConnectionMgrDelegate.h"

class IQVHttpRequests {
 public:
  using Lookup = IQVHttpRequests* (*)();
  // The result of a start or a cancel without a transport.
  static constexpr int kNoTransport = -1;

  // Starts one GET exchange and returns the transport's result (0 started,
  // kNoTransport without a transport); its outcome reaches the delegate.
  virtual int HttpGet(LPQV_TPHTTPCONFIG config, LPQV_TPNETWORKPROXY proxy, IHttpConnectionMgrDelegateWeakPtr delegate,
                      const std::string& request_id) = 0;

  static IQVHttpRequests* Current() { return lookup_ ? lookup_() : nullptr; }
  // How the core's HTTP connection manager is found; the manager installs it
  // when made.
  static void InstallLookup(Lookup lookup) { lookup_ = lookup; }

 protected:
  ~IQVHttpRequests() = default;

 private:
  static inline Lookup lookup_ = nullptr;
};
