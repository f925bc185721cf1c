// The transport library of a fuzz harness of the core, for the HTTP exchanges
// (the long-polling connection's, uploads and downloads): each transport
// keeps the exchanges it is given, and the harness ends them through the
// transport's sink as the library's worker thread would, a download's body
// written to its file first. The core loads it as it loads the real library:
// the harness program exports the entry points (FakeTransport.cpp; see
// fuzz/core/CMakeLists.txt), and FakeTransportLoader() opens the program
// itself. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/net/TransportWrapper.h"
#include "transport/api/IQvTransport.h"

namespace qvfuzz {

class FakeTransport final : public IQvTransport {
 public:
  struct Exchange {
    enum Kind { kGet, kPost, kUpload, kDownload } kind;
    std::string id;
    std::string url;
    std::string body;
    std::string file;  // the source of an upload, the target of a download
  };
  using Headers = std::multimap<std::string, std::string>;

  FakeTransport(IQvTransportSink* sink, QvSessionType type) : sink_(sink), type_(type) {}

  // ---- what the harness does as the library ----
  QvSessionType type() const { return type_; }
  const std::vector<Exchange>& exchanges() const { return exchanges_; }
  // The exchange at index (modulo their number) ends in the answer of the
  // status: a 200 completes it, any other status fails it as the far side's
  // (code type 10). False when none waits.
  bool Answer(size_t index, int status, Headers headers, const std::string& body);
  // ... fails on the way: error and code type as the library reports them.
  bool Fail(size_t index, int error, uint32_t code_type);
  bool TimeOut(size_t index);
  // Progress of the exchange, which goes on.
  bool Progress(size_t index, uint64_t total, uint64_t done);

  // ---- IQvTransport ----
  bool JoinSession(LPQV_TPCONFERENCECONFIG, LPQV_TPNETWORKPROXY, IFilter*) override { return false; }
  void LeaveSession() override {}
  int SendCommandData(IQvByteBuffer*) override { return 0; }
  int SendRtpData(IQvByteBuffer*) override { return 0; }
  int SendRtcpData(IQvByteBuffer*) override { return 0; }
  int SendDataUtf8(const std::string&) override { return 0; }
  int SendDataBinary(const std::string&) override { return 0; }
  int HttpGet(LPQV_TPHTTPCONFIG config, LPQV_TPNETWORKPROXY) override { return Keep(Exchange::kGet, config); }
  int HttpGetWithoutRedirect(LPQV_TPHTTPCONFIG config, LPQV_TPNETWORKPROXY) override {
    return Keep(Exchange::kGet, config);
  }
  int HttpPost(LPQV_TPHTTPCONFIG config, LPQV_TPNETWORKPROXY) override { return Keep(Exchange::kPost, config); }
  int UploadFile(LPQV_TPHTTPCONFIG config, LPQV_TPNETWORKPROXY) override { return Keep(Exchange::kUpload, config); }
  int DownloadFile(LPQV_TPHTTPCONFIG config, LPQV_TPNETWORKPROXY) override {
    return Keep(Exchange::kDownload, config);
  }
  // As the library does with a request still queued: reported cancelled at once.
  int CancelHttpRequest(const std::wstring& uuid) override;

 private:
  // 9 when the id is running already, as the library answers.
  int Keep(Exchange::Kind kind, LPQV_TPHTTPCONFIG config);
  // Takes the exchange at index out; false when none waits.
  bool Take(size_t index, Exchange* exchange);

  IQvTransportSink* sink_;
  QvSessionType type_;
  std::vector<Exchange> exchanges_;
};

// The transports the program's entry points made and have not destroyed, oldest first.
std::vector<FakeTransport*>& FakeTransports();
// The newest of them of the type; null when there is none.
FakeTransport* NewestFakeTransport(QvSessionType type);
// A loader of the library that finds the program's own entry points.
quorvel::internal_sdk_core::TransportWrapper& FakeTransportLoader();

}  // namespace qvfuzz
