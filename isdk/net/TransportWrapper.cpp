/*
 * Loads the transport library at run time and forwards calls to its exported functions by name.
 * GetInstance builds the shared wrapper on first use from DefaultLocations, and the constructor
 * keeps the first candidate that loads. Each forwarding method looks its symbol up again through
 * Lookup, so without the library or the symbol CreateTransport gives null and the other calls do
 * nothing.
 */
#include "net/TransportWrapper.h"

#include <dlfcn.h>
#include <unistd.h>

#include "QvTracerClient.h"

namespace quorvel::internal_sdk_core {

namespace {

constexpr char kLibraryName[] = "libqvtp.so";

// The executable's folder with a trailing "/", or "" when unknown.
std::string ExecutableFolder() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  // readlink adds no terminating zero, so the string is built from the returned count; 0 or -1
  // means no path.
  if (n <= 0) return {};
  const std::string exe(path, static_cast<size_t>(n));
  // "/opt/app/bin/tool" gives "/opt/app/bin/"; without a slash, npos + 1 wraps to 0 and the result
  // is empty.
  return exe.substr(0, exe.rfind('/') + 1);
}

}  // namespace

TransportWrapper::TransportWrapper(const std::vector<std::string>& candidates) {
  for (const std::string& path : candidates) {
    // Never closed: transports and their threads may live until the process ends.
    m_hLibrary = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (m_hLibrary) {
      QV_SLOG_INFO("transport library %s", path.c_str());
      return;
    }
  }
  QV_LOG_ERROR("get AV bundle failed!");
}

TransportWrapper* TransportWrapper::GetInstance() {
  // Lives until the process ends, as the library does.
  static TransportWrapper* const instance = new TransportWrapper(DefaultLocations());
  return instance;
}

std::vector<std::string> TransportWrapper::DefaultLocations() {
  const std::string folder = ExecutableFolder();
  if (folder.empty()) {
    QV_LOG_ERROR("get main bundle failed!");
    return {};
  }
  // For an executable in /opt/app/bin/ this tries /opt/app/bin/../lib/quorvel/ first, then
  // /opt/app/bin/ itself.
  return {folder + "../lib/quorvel/" + kLibraryName, folder + kLibraryName};
}

template <class Fn>
Fn TransportWrapper::Lookup(const char* name) const {
  return m_hLibrary ? reinterpret_cast<Fn>(dlsym(m_hLibrary, name)) : nullptr;
}

IQvTransport* TransportWrapper::CreateTransport(IQvTransportSink* sink, QvSessionType session_type) {
  if (!sink) return nullptr;
  const auto create = Lookup<QvCreateTransportFn>("QvCreateTransport");
  return create ? create(sink, session_type) : nullptr;
}

void TransportWrapper::DestroyTransport(IQvTransport* transport) {
  if (!transport) return;
  if (const auto destroy = Lookup<QvDestroyTransportFn>("QvDestroyTransport")) destroy(transport);
}

void TransportWrapper::SetReachabilityNetworkStatus(unsigned status) {
  const auto set = Lookup<QvSetReachabilityNetworkStatusFn>("QvSetReachabilityNetworkStatus");
  if (set) set(status ? QV_NETWORK_REACHABLE : QV_NETWORK_NOT_REACHABLE);
}

void TransportWrapper::SetCertConfig(LPQV_TPCERTCONFIG config) {
  if (const auto set = Lookup<QvSetCertConfigFn>("QvSetCertConfig")) set(config);
}

}  // namespace quorvel::internal_sdk_core
