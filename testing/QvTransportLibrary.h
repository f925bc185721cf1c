// The transport library as the core loads it: libqvtp.so opened with dlopen from
// the client's folder, its C entry points looked up by name. Test code only;
// the caller links the library's public headers (target qvtp_api).
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <string>

#include "transport/api/IQvTransport.h"

namespace qvtest {

// <exe>/../lib/quorvel/libqvtp.so: the client's folder as a test program in
// <build>/bin finds it (base/QvModule.h).
inline std::string TransportLibraryPath() {
  char exe[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string dir(exe, n > 0 ? static_cast<size_t>(n) : 0);
  dir = dir.substr(0, dir.rfind('/'));
  return dir + "/../lib/quorvel/libqvtp.so";
}

// Loads the library on construction. The library stays loaded: the process
// never unloads it either.
class QvTransportLibrary {
 public:
  QvTransportLibrary() {
    void* handle = dlopen(TransportLibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      error_ = dlerror();
      return;
    }
    create = reinterpret_cast<QvCreateTransportFn>(dlsym(handle, "QvCreateTransport"));
    destroy = reinterpret_cast<QvDestroyTransportFn>(dlsym(handle, "QvDestroyTransport"));
    setCertConfig = reinterpret_cast<QvSetCertConfigFn>(dlsym(handle, "QvSetCertConfig"));
    if (!create || !destroy || !setCertConfig) error_ = "an entry point is missing";
  }

  // Empty when the library and its entry points were found.
  const std::string& Error() const { return error_; }

  // Lets plain "ws" and "http" URLs through the certificate rule, for local peers.
  void AllowPlainUrls() const {
    QV_TPCERTCONFIG cert{};
    cert.bIgnoreBadCert = 1;
    setCertConfig(&cert);
  }

  QvCreateTransportFn create = nullptr;
  QvDestroyTransportFn destroy = nullptr;
  QvSetCertConfigFn setCertConfig = nullptr;

 private:
  std::string error_;
};

}  // namespace qvtest
