// Test support for the HTTP transport tests: a sink that records every report,
// request records, the Python peers under testing/peers. Tests only.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/QvPeerProcess.h"
#include "testing/TestTime.h"
#include "transport/api/IQvTransport.h"
#include "transport/api/QvTransportSinkBase.h"

namespace httptest {

inline std::string PeerScript(const std::string& name) {
  return std::string(QV_SOURCE_DIR) + "/testing/peers/" + name;
}

// Starts a Python peer and returns its port (0 when it did not come up).
inline int StartPeer(qvtest::QvPeerProcess& peer, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {qvtest::kPython};
  argv.insert(argv.end(), args.begin(), args.end());
  if (!peer.Start(argv)) return 0;
  return std::atoi(peer.WaitForLine("PORT ").c_str());
}

// The bytes the peers serve: 0, 1, ..., 255, 0, 1, ...
inline std::string Pattern(size_t n) {
  std::string out(n, '\0');
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>(i & 0xFF);
  return out;
}

struct Report {
  enum Kind { kComplete, kError, kRedirect, kTimeout, kCancel, kNone } kind = kNone;
  bool upload = false;
  int error = 0;
  uint32_t codeType = 0;
  std::multimap<std::string, std::string> headers;
  std::string body;
  std::thread::id thread;

  std::string Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

inline const char* KindName(Report::Kind kind) {
  static const char* names[] = {"complete", "error", "redirect", "timeout", "cancel", "none"};
  return names[kind];
}

// Records the reports of HTTP transports and, for session transports, the
// session events; waits for them with a bound.
class RecordingSink : public QvTransportSinkBase {
 public:
  struct Progress {
    std::wstring uuid;
    bool upload;
    uint64_t total;
    uint64_t done;
  };

  void OnJoinSessionConfirm(uint32_t) override {
    Note([&] { ++joined; });
  }
  void OnLeaveSessionConfirm(int reason, uint32_t) override {
    Note([&] { left.push_back(reason); });
  }
  void OnReceiveDataUtf8(const std::string& text) override {
    Note([&] { texts.push_back(text); });
  }
  void OnReceiveDataBinary(const std::string& data) override {
    Note([&] { binaries.push_back(data); });
  }

  void OnHttpComplete(const std::wstring& uuid, bool upload, std::multimap<std::string, std::string>& headers,
                      const std::string& body) override {
    Final(uuid, Report{Report::kComplete, upload, 0, 0, headers, body, std::this_thread::get_id()});
  }
  void OnHttpError(const std::wstring& uuid, bool upload, int error, uint32_t codeType,
                   std::multimap<std::string, std::string>& headers, const std::string& body) override {
    Final(uuid, Report{Report::kError, upload, error, codeType, headers, body, std::this_thread::get_id()});
  }
  void OnHttpProgress(const std::wstring& uuid, bool upload, uint64_t total, uint64_t done) override {
    Note([&] { progress.push_back({uuid, upload, total, done}); });
  }
  void OnHttpRedirect(const std::wstring& uuid, std::multimap<std::string, std::string>& headers,
                      const std::string& body) override {
    Final(uuid, Report{Report::kRedirect, false, 0, 0, headers, body, std::this_thread::get_id()});
  }
  void OnHttpTimeout(const wchar_t* uuid, int length) override {
    Final(std::wstring(uuid, length),
          Report{Report::kTimeout, false, 0, 0, {}, {}, std::this_thread::get_id()});
  }
  void OnHttpCancel(const wchar_t* uuid, int length) override {
    Final(std::wstring(uuid, length),
          Report{Report::kCancel, false, 0, 0, {}, {}, std::this_thread::get_id()});
  }

  // The final report number index (from 0) of uuid, waiting up to timeout;
  // kind kNone when none came.
  Report WaitFinal(const std::wstring& uuid, std::chrono::milliseconds timeout = std::chrono::seconds(20),
                   size_t index = 0) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, qvtest::Scaled(timeout),
                      [&] { return finals_.count(uuid) && finals_[uuid].size() > index; });
    auto it = finals_.find(uuid);
    return it == finals_.end() || it->second.size() <= index ? Report{} : it->second[index];
  }
  // How many final reports uuid has had.
  size_t FinalCount(const std::wstring& uuid) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = finals_.find(uuid);
    return it == finals_.end() ? 0 : it->second.size();
  }
  std::vector<Progress> ProgressOf(const std::wstring& uuid) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Progress> out;
    for (const auto& p : progress) {
      if (p.uuid == uuid) out.push_back(p);
    }
    return out;
  }
  // Waits until pred() holds (checked under the sink's lock) or the time runs out.
  template <typename Pred>
  bool WaitUntil(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, qvtest::Scaled(timeout), pred);
  }

  int joined = 0;
  std::vector<int> left;
  std::vector<std::string> texts;
  std::vector<std::string> binaries;
  std::vector<Progress> progress;

 private:
  template <typename F>
  void Note(F f) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      f();
    }
    changed_.notify_all();
  }
  void Final(const std::wstring& uuid, Report report) {
    Note([&] { finals_[uuid].push_back(std::move(report)); });
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::wstring, std::vector<Report>> finals_;
};

// A request record, cleared first as every writer does.
struct HttpRecord {
  QV_TPHTTPCONFIG config{};

  HttpRecord(const std::wstring& uuid, const std::string& url) {
    QvSetRecordText(config.wszUuid, std::string(uuid.begin(), uuid.end()));
    QvSetRecordText(config.wszUrl, url);
  }
  HttpRecord& Header(int index, const std::string& name, const std::string& value) {
    QvSetRecordText(config.headers[index].wszName, name);
    QvSetRecordText(config.headers[index].wszValue, value);
    return *this;
  }
  HttpRecord& Cookie(const std::string& cookie) {
    QvSetRecordText(config.wszCookie, cookie);
    return *this;
  }
  HttpRecord& Agent(const std::string& agent) {
    QvSetRecordText(config.wszUserAgent, agent);
    return *this;
  }
  HttpRecord& File(const std::string& path) {
    QvSetRecordText(config.wszFilePath, path);
    return *this;
  }
  HttpRecord& Body(const std::string& body) {
    config.pBody = body.data();
    config.nBodyLength = static_cast<int32_t>(body.size());
    return *this;
  }
  HttpRecord& Timeout(int seconds) {
    config.nTimeout = seconds;
    return *this;
  }
  LPQV_TPHTTPCONFIG get() { return &config; }
};

// An HTTPS (CONNECT) proxy record for 127.0.0.1:port, with credentials when user is set.
inline QV_TPNETWORKPROXY HttpsProxy(int port, const std::string& user = {},
                                    const std::string& password = {}) {
  QV_TPNETWORKPROXY proxy{};
  proxy.nHttpEnabled = 1;
  QvSetRecordText(proxy.wszProxy, "127.0.0.1");
  proxy.nPort = static_cast<uint32_t>(port);
  if (!user.empty()) {
    proxy.nAuthentication = 1;
    QvSetRecordText(proxy.wszUserName, user);
    QvSetRecordText(proxy.wszPassword, password);
  }
  return proxy;
}

// Sets the certificate rules through the entry point (the library's own when
// it was loaded with dlopen).
inline void SetCertConfig(bool ignoreBadCert, const std::string& commonName = {},
                          QvSetCertConfigFn entry = &QvSetCertConfig) {
  QV_TPCERTCONFIG cert{};
  cert.bIgnoreBadCert = ignoreBadCert ? 1 : 0;
  QvSetRecordText(cert.wszCommonName, commonName);
  entry(&cert);
}

// The request line ("GET /x HTTP/1.1") of an echo answer.
inline std::string EchoLine(const std::string& echo) {
  return echo.substr(0, echo.find('\n'));
}

// The headers of an echo answer, in the order they arrived.
inline std::vector<std::pair<std::string, std::string>> EchoHeaders(const std::string& echo) {
  std::vector<std::pair<std::string, std::string>> headers;
  size_t at = echo.find('\n') + 1;
  for (size_t end; (end = echo.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = echo.substr(at, end - at);
    size_t colon = line.find(": ");
    if (colon != std::string::npos) headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
  }
  return headers;
}

// A "name value" line of a /stats answer, -1 when missing.
inline int Stat(const std::string& stats, const std::string& name) {
  size_t at = stats.find(name + " ");
  return at == std::string::npos ? -1 : std::atoi(stats.c_str() + at + name.size() + 1);
}

}  // namespace httptest
