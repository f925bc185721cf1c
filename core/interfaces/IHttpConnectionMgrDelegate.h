// Receives the outcome of one HTTP exchange of the HTTP connection manager,
// on the main thread. The manager holds delegates weakly.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class IHttpConnectionMgrDelegate {
 public:
  using Headers = std::multimap<std::string, std::string>;
  // OnHttpError's error of a time-out, which comes with kCodeTypeTimeout.
  static constexpr int kErrorTimeout = 408;
  // Code types of OnHttpError: a time-out (10, also the transport's own; 20
  // and 30 are its failures), and a start that the transport refused, or that
  // found no transport: the request never went out.
  static constexpr uint32_t kCodeTypeTimeout = 10;
  static constexpr uint32_t kCodeTypeStartFailed = 40;

  virtual void OnHttpComplete(std::string request_id, bool upload, Headers& headers, const std::string& body) = 0;
  virtual void OnHttpError(std::string request_id, bool upload, int error, uint32_t code_type, Headers& headers,
                           const std::string& body) = 0;
  // Expected total bytes, then bytes so far: 64-bit, files may exceed 4 GiB.
  virtual void OnHttpProgress(std::string request_id, bool upload, uint64_t total, uint64_t current) = 0;
  virtual void OnHttpRedirect(std::string request_id, Headers& headers, const std::string& body) = 0;
  virtual ~IHttpConnectionMgrDelegate() = default;
};

using IHttpConnectionMgrDelegateWeakPtr = std::weak_ptr<IHttpConnectionMgrDelegate>;
