/*
 * Loads the transport library at run time and passes calls on to its exported functions. The
 * constructor keeps either the handle or the reason for the failure. Each later call looks its
 * function up by name and does nothing, or returns null, when the library or the function is
 * missing.
 */
#include "core/net/TransportWrapper.h"

#include <dlfcn.h>

#include <utility>

#include "base/QvModule.h"
#include "base/QvTracerClient.h"

namespace quorvel::internal_sdk_core {

namespace {

constexpr char kLibraryName[] = "libqvtp.so";

}  // namespace

TransportWrapper::TransportWrapper(const std::vector<std::string>& candidates) {
  QvModule module = QvOpenModule(kLibraryName, candidates);
  m_hLibrary = module.handle;
  m_failure = std::move(module.failure);
  if (m_hLibrary) {
    QV_SLOG_INFO("transport library %s", module.path.c_str());
  } else {
    QV_LOG_ERROR("get AV bundle failed! %s", m_failure.c_str());
  }
}

TransportWrapper* TransportWrapper::GetInstance() {
  // Lives until the process ends, as the library does.
  static TransportWrapper* const instance = new TransportWrapper(DefaultLocations());
  return instance;
}

std::vector<std::string> TransportWrapper::DefaultLocations() {
  std::vector<std::string> locations = QvModuleLocations(kLibraryName);
  if (locations.empty()) QV_LOG_ERROR("get main bundle failed!");
  return locations;
}

template <class Fn>
Fn TransportWrapper::Lookup(const char* name) const {
  // Nothing checks that Fn matches the exported function, so the type named by the caller must be
  // the right one.
  return m_hLibrary ? reinterpret_cast<Fn>(dlsym(m_hLibrary, name)) : nullptr;
}

IQvTransport* TransportWrapper::CreateTransport(IQvTransportSink* sink, QvSessionType session_type) {
  if (!sink) return nullptr;
  const auto create = Lookup<QvCreateTransportFn>("QvCreateTransport");
  // What comes back has to be returned through DestroyTransport, so that the library that made it
  // also destroys it.
  return create ? create(sink, session_type) : nullptr;
}

void TransportWrapper::DestroyTransport(IQvTransport* transport) {
  if (!transport) return;
  if (const auto destroy = Lookup<QvDestroyTransportFn>("QvDestroyTransport")) destroy(transport);
}

void TransportWrapper::SetReachabilityNetworkStatus(unsigned status) {
  const auto set = Lookup<QvSetReachabilityNetworkStatusFn>("QvSetReachabilityNetworkStatus");
  // Any status other than 0 counts as reachable, so 1 and 2 are passed on alike.
  if (set) set(status ? QV_NETWORK_REACHABLE : QV_NETWORK_NOT_REACHABLE);
}

void TransportWrapper::SetCertConfig(LPQV_TPCERTCONFIG config) {
  // Reaches the library without naming a transport, and config is passed on unchecked, null
  // included.
  if (const auto set = Lookup<QvSetCertConfigFn>("QvSetCertConfig")) set(config);
}

}  // namespace quorvel::internal_sdk_core
