/*
 * Keeps the HTTP exchanges the core starts in one list per transport, in the order they came,
 * until the harness ends one. Keep adds to that list, and Take removes an exchange before Answer,
 * Fail or TimeOut reports its end to the sink, while Progress leaves it in place. The exported
 * entry points create and destroy transports and record them in one process-wide list, through
 * which the harness finds the one to act on.
 */
#include "fuzz/core/FakeTransport.h"

#include <algorithm>
#include <fstream>

namespace qvfuzz {

// An id can be kept again once its earlier exchange has ended. A null body or a length of zero or
// less is stored as an empty string.
int FakeTransport::Keep(Exchange::Kind kind, LPQV_TPHTTPCONFIG config) {
  Exchange exchange{kind, QvRecordText(config->wszUuid), QvRecordText(config->wszUrl),
                    config->pBody && config->nBodyLength > 0 ? std::string(config->pBody, config->nBodyLength)
                                                              : std::string(),
                    QvRecordText(config->wszFilePath)};
  const auto same = [&exchange](const Exchange& other) { return other.id == exchange.id; };
  if (std::any_of(exchanges_.begin(), exchanges_.end(), same)) return 9;
  exchanges_.push_back(std::move(exchange));
  return 0;
}

// The index wraps around: with three exchanges waiting, index 7 takes the one at 7 % 3 = 1. The
// check for an empty list must come first, as it prevents a modulo by zero.
bool FakeTransport::Take(size_t index, Exchange* exchange) {
  if (exchanges_.empty()) return false;
  const auto at = exchanges_.begin() + static_cast<std::ptrdiff_t>(index % exchanges_.size());
  *exchange = std::move(*at);
  exchanges_.erase(at);
  return true;
}

bool FakeTransport::Answer(size_t index, int status, Headers headers, const std::string& body) {
  Exchange exchange;
  // The exchange has left the list before the sink hears of it, so a sink that starts a new one
  // from its callback, even under the same id, is not refused with 9.
  if (!Take(index, &exchange)) return false;
  const std::wstring id = toWideString(exchange.id);
  const bool upload = exchange.kind == Exchange::kUpload;
  if (status != 200) {
    sink_->OnHttpError(id, upload, status, 10, headers, body);
    return true;
  }
  // A download's body goes to its file; the answer carries none.
  if (exchange.kind == Exchange::kDownload) {
    // The temporary stream closes at the end of this statement, so the body is written out before
    // the sink is told of completion.
    std::ofstream(exchange.file, std::ios::binary | std::ios::trunc) << body;
    sink_->OnHttpComplete(id, upload, headers, std::string());
  } else {
    sink_->OnHttpComplete(id, upload, headers, body);
  }
  return true;
}

bool FakeTransport::Fail(size_t index, int error, uint32_t code_type) {
  Exchange exchange;
  if (!Take(index, &exchange)) return false;
  Headers none;
  sink_->OnHttpError(toWideString(exchange.id), exchange.kind == Exchange::kUpload, error, code_type, none,
                     std::string());
  return true;
}

bool FakeTransport::TimeOut(size_t index) {
  Exchange exchange;
  if (!Take(index, &exchange)) return false;
  const std::wstring id = toWideString(exchange.id);
  sink_->OnHttpTimeout(id.data(), static_cast<int>(id.size()));
  return true;
}

bool FakeTransport::Progress(size_t index, uint64_t total, uint64_t done) {
  if (exchanges_.empty()) return false;
  const Exchange& exchange = exchanges_[index % exchanges_.size()];
  sink_->OnHttpProgress(toWideString(exchange.id), exchange.kind == Exchange::kUpload, total, done);
  return true;
}

int FakeTransport::CancelHttpRequest(const std::wstring& uuid) {
  const std::string id = toNarrowString(uuid);
  const auto found = std::find_if(exchanges_.begin(), exchanges_.end(),
                                  [&id](const Exchange& exchange) { return exchange.id == id; });
  // An unknown or already ended id also returns 0, but the sink hears nothing.
  if (found == exchanges_.end()) return 0;
  exchanges_.erase(found);
  sink_->OnHttpCancel(uuid.data(), static_cast<int>(uuid.size()));
  return 0;
}

std::vector<FakeTransport*>& FakeTransports() {
  static std::vector<FakeTransport*> transports;
  return transports;
}

FakeTransport* NewestFakeTransport(QvSessionType type) {
  const std::vector<FakeTransport*>& all = FakeTransports();
  const auto found =
      std::find_if(all.rbegin(), all.rend(), [type](const FakeTransport* transport) { return transport->type() == type; });
  return found == all.rend() ? nullptr : *found;
}

quorvel::internal_sdk_core::TransportWrapper& FakeTransportLoader() {
  // An empty name opens the program itself.
  static quorvel::internal_sdk_core::TransportWrapper loader({""});
  return loader;
}

}  // namespace qvfuzz

// The library's entry points, exported by the harness program.
extern "C" IQvTransport* QvCreateTransport(IQvTransportSink* sink, QvSessionType type) {
  auto* transport = new qvfuzz::FakeTransport(sink, type);
  qvfuzz::FakeTransports().push_back(transport);
  return transport;
}

extern "C" BOOL32 QvDestroyTransport(IQvTransport* transport) {
  std::vector<qvfuzz::FakeTransport*>& all = qvfuzz::FakeTransports();
  const auto found = std::find(all.begin(), all.end(), transport);
  // Destroying null reports 1; a pointer not in the list, such as one already destroyed, reports 0
  // and is not deleted.
  if (found == all.end()) return transport == nullptr;
  all.erase(found);
  delete transport;
  return 1;
}
