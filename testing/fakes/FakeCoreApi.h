// A core for tests of the model layer: it records every request text it is
// given, answers each from a script by request type (at once, from inside the
// send call, or later when the test plays them), plays pushes under any
// request id, serves typed property reads from a table, and records the
// reconnections and reachability reports. Main thread only.
//
// With QV_RECORD_MODEL_ANSWERS naming a file, every answer a fake hands out
// is appended to it as a line "TYPE ANSWER", TYPE being the type of the
// request it answers, and each fake made starts with an empty line: the
// model tests' answers, request by request, for the model layer's fuzzing.
#pragma once

#include <json/value.h>

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/sdk/IQVISDKCoreApi.h"
#include "core/sdk/IQVISDKCoreSink.h"

namespace qvtest {

class FakeCoreApi : public IQVISDKCoreApi {
 public:
  // How the core answers a request of one type.
  struct Reply {
    long result = 10000;
    // The immediate answer.
    std::string now = R"({"code":"RESPONSE_SUCCESS","data":{}})";
    // Answers handed to the sink under the request's id before the send
    // returns.
    std::vector<std::string> inside;
    // Answers kept for PlayLater, under the request's id.
    std::vector<std::string> later;
  };
  struct Request {
    std::string requestId;  // as passed beside the text
    std::string text;
    Json::Value json;  // null when text is no JSON
  };

  // The sink must outlive the fake.
  explicit FakeCoreApi(IQVISDKCoreSink* sink);
  ~FakeCoreApi() override;
  FakeCoreApi(const FakeCoreApi&) = delete;
  FakeCoreApi& operator=(const FakeCoreApi&) = delete;

  // Every later request of type (its "type") is answered so; others with the
  // default Reply.
  void Script(const std::string& type, Reply reply) { script_[type] = std::move(reply); }
  // An answer or a push under the request id, handed to the sink now.
  void Play(const std::string& requestId, const std::string& response);
  // The answers kept from the scripts' "later", oldest first; then forgotten.
  void PlayLater();
  // Typed reads of (object id, item id, name) answer this value when it is of
  // the read's type, else the type's default.
  void SetProperty(const std::string& objectId, const std::string& itemId, const std::string& name,
                   Json::Value value) {
    properties_[{objectId, itemId, name}] = std::move(value);
  }

  const std::vector<Request>& requests() const { return requests_; }
  // Forgets the requests recorded so far.
  void ClearRequests() { requests_.clear(); }
  // The requests of that type, parsed, oldest first.
  std::vector<Json::Value> RequestsOf(const std::string& type) const;
  // The "RETRIEVE_LIST" requests that subscribe (their ends left out), parsed,
  // oldest first.
  std::vector<Json::Value> Subscriptions() const;
  IQVISDKCoreSink* sink() const { return sink_; }

  // Fakes alive now, across the process.
  static int Live();

  // ---- IQVISDKCoreApi ----
  long HandleSdkRequest(const std::string& request_json, const std::string& request_id,
                        std::string& response_json) override;
  long Reserved() override { return 10002; }
  long Reconnect(const SDKProxyConfig* proxy) override;
  long SetReachabilityNetworkStatus(int status, const SDKProxyConfig* proxy) override;
  bool BoolValueWithPropertyName(const std::string& object_id, const std::string& item_id,
                                 const std::string& name) override;
  std::string StringValueWithPropertyName(const std::string& object_id, const std::string& item_id,
                                          const std::string& name) override;
  uint64_t UInt64ValueWithPropertyName(const std::string& object_id, const std::string& item_id,
                                       const std::string& name) override;
  int IntValueWithPropertyName(const std::string& object_id, const std::string& item_id,
                               const std::string& name) override;
  double DoubleValueWithPropertyName(const std::string& object_id, const std::string& item_id,
                                     const std::string& name) override;
  std::vector<std::string> StringArrayValueWithPropertyName(const std::string& object_id,
                                                            const std::string& item_id,
                                                            const std::string& name) override;

  // What Reconnect and SetReachabilityNetworkStatus were given (absent for no
  // record), in order.
  std::vector<std::optional<SDKProxyConfig>> reconnects;
  std::vector<std::pair<int, std::optional<SDKProxyConfig>>> reachability;
  // Every typed read's (object id, item id, name), in order.
  std::vector<std::tuple<std::string, std::string, std::string>> reads;

 private:
  // The value read for a property; null when none was set.
  const Json::Value& Property(const std::string& object_id, const std::string& item_id, const std::string& name);

  IQVISDKCoreSink* sink_;
  std::map<std::string, Reply> script_;
  std::vector<std::pair<std::string, std::string>> later_;  // request id, answer
  std::vector<Request> requests_;
  std::map<std::string, std::string> typeOf_;  // request id -> type, kept for the record
  std::map<std::tuple<std::string, std::string, std::string>, Json::Value> properties_;
};

}  // namespace qvtest
