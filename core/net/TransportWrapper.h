// The core's only way into the transport library (libqvtp.so): loaded once,
// never unloaded, its C entry points looked up by name at every call. Without
// the library every operation does nothing and CreateTransport returns null;
// the application asks LoadFailure() first and does not start without it.
//
// One process-wide instance (GetInstance), first reached on the main thread
// while the core is created; afterwards any thread may call it.
#pragma once

#include <string>
#include <vector>

#include "transport/api/IQvTransport.h"

namespace quorvel::internal_sdk_core {

class TransportWrapper {
 public:
  // Loads the first of the candidate files that opens; none: no library.
  explicit TransportWrapper(const std::vector<std::string>& candidates);
  virtual ~TransportWrapper() = default;
  TransportWrapper(const TransportWrapper&) = delete;
  TransportWrapper& operator=(const TransportWrapper&) = delete;

  // The instance loaded from DefaultLocations(), made on the first call.
  static TransportWrapper* GetInstance();
  // libqvtp.so in the client's folder (QvModuleLocations).
  static std::vector<std::string> DefaultLocations();

  bool IsLoaded() const { return m_hLibrary != nullptr; }
  // Why the library could not be loaded; empty when it was.
  const std::string& LoadFailure() const { return m_failure; }

  // Null for a null sink, without the library or its entry point.
  IQvTransport* CreateTransport(IQvTransportSink* sink, QvSessionType session_type);
  // Nothing for null.
  void DestroyTransport(IQvTransport* transport);
  // 0 unreachable, any other value reachable.
  void SetReachabilityNetworkStatus(unsigned status);
  // The record is copied by the library before the call returns.
  void SetCertConfig(LPQV_TPCERTCONFIG config);

 private:
  template <class Fn>
  Fn Lookup(const char* name) const;

  std::string m_failure;
  void* m_hLibrary = nullptr;
};

}  // namespace quorvel::internal_sdk_core
