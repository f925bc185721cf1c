/*
 * Records each request a test's code sends, then answers it from the script entry for its type.
 * HandleSdkRequest stores the request and its type under its id, queues the entry's later answers,
 * plays the inside ones through the sink and finally returns the immediate one. Play and PlayLater
 * reach the same sink, and Play uses the stored type to label the line it adds to the answer
 * record. Typed reads share one table lookup, which also logs the read.
 */
#include "testing/fakes/FakeCoreApi.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/json/QVJsonUtility.h"

namespace qvtest {

namespace {

int g_live = 0;

// The file named by QV_RECORD_MODEL_ANSWERS, opened at the first use; null
// when none is named.
std::FILE* AnswerRecord() {
  // Initialised once per process, so the variable is read at the first call only and later changes
  // to it have no effect. A failed open also gives null, which turns recording off.
  static std::FILE* const record = [] {
    const char* path = std::getenv("QV_RECORD_MODEL_ANSWERS");
    return path && *path ? std::fopen(path, "a") : nullptr;
  }();
  return record;
}

void RecordAnswer(const std::string& type, const std::string& answer) {
  std::FILE* record = AnswerRecord();
  // An empty type would leave a line without its first word, so such answers are left out.
  if (!record || type.empty()) return;
  std::string line = type + ' ' + answer;
  // Line breaks in a JSON text are white space outside its strings.
  std::replace(line.begin(), line.end(), '\n', ' ');
  // One answer makes one line: type "A" with an answer of "{", a line break and "}" is written as
  // "A { }".
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), record);
  // Flushed line by line, so what was recorded survives a test that aborts.
  std::fflush(record);
}

std::optional<SDKProxyConfig> Copy(const SDKProxyConfig* proxy) {
  return proxy ? std::optional<SDKProxyConfig>(*proxy) : std::nullopt;
}

}  // namespace

FakeCoreApi::FakeCoreApi(IQVISDKCoreSink* sink) : sink_(sink) {
  ++g_live;
  if (std::FILE* record = AnswerRecord()) {
    std::fputc('\n', record);
    std::fflush(record);
  }
}

void FakeCoreApi::Play(const std::string& requestId, const std::string& response) {
  const auto type = typeOf_.find(requestId);
  // An id no request was sent under has no type: its push reaches the sink but not the record.
  // Recording comes first, so answers to requests the sink sends from OnResponse land after this
  // one.
  if (type != typeOf_.end()) RecordAnswer(type->second, response);
  sink_->OnResponse(response, requestId);
}

FakeCoreApi::~FakeCoreApi() { --g_live; }

int FakeCoreApi::Live() { return g_live; }

void FakeCoreApi::PlayLater() {
  // The queue is emptied before playing, because the sink may send new requests while it handles
  // an answer. Their later answers then wait for the next PlayLater instead of changing the list
  // being walked.
  const std::vector<std::pair<std::string, std::string>> answers = std::move(later_);
  later_.clear();
  for (const auto& [request_id, answer] : answers) Play(request_id, answer);
}

std::vector<Json::Value> FakeCoreApi::RequestsOf(const std::string& type) const {
  std::vector<Json::Value> found;
  for (const Request& request : requests_) {
    if (request.json.isObject() && request.json["type"].asString() == type) found.push_back(request.json);
  }
  return found;
}

std::vector<Json::Value> FakeCoreApi::Subscriptions() const {
  std::vector<Json::Value> found = RequestsOf("RETRIEVE_LIST");
  // A missing "options" or "is_subscribe" reads as null and so as false, which drops the request.
  std::erase_if(found, [](const Json::Value& sent) { return !sent["options"]["is_subscribe"].asBool(); });
  return found;
}

long FakeCoreApi::HandleSdkRequest(const std::string& request_json, const std::string& request_id,
                                   std::string& response_json) {
  Request request{request_id, request_json, Json::Value()};
  QVJsonUtility::ParseJson(request_json, request.json);
  requests_.push_back(request);
  const std::string type = request.json.isObject() ? request.json["type"].asString() : std::string();
  const auto scripted = script_.find(type);
  // A copy, so the loops below stay valid if the sink calls Script during Play.
  const Reply reply = scripted == script_.end() ? Reply() : scripted->second;
  // Must precede the Play calls, which look the type up by request id. A reused id takes the type
  // of its latest request.
  typeOf_[request_id] = type;
  RecordAnswer(type, reply.now);
  for (const std::string& answer : reply.later) later_.emplace_back(request_id, answer);
  for (const std::string& answer : reply.inside) Play(request_id, answer);
  response_json = reply.now;
  return reply.result;
}

long FakeCoreApi::Reconnect(const SDKProxyConfig* proxy) {
  reconnects.push_back(Copy(proxy));
  return 0;
}

long FakeCoreApi::SetReachabilityNetworkStatus(int status, const SDKProxyConfig* proxy) {
  reachability.emplace_back(status, Copy(proxy));
  return 0;
}

const Json::Value& FakeCoreApi::Property(const std::string& object_id, const std::string& item_id,
                                         const std::string& name) {
  // Static, because the function returns a reference that must outlive the call.
  static const Json::Value kNone;
  reads.emplace_back(object_id, item_id, name);
  const auto found = properties_.find({object_id, item_id, name});
  return found == properties_.end() ? kNone : found->second;
}

bool FakeCoreApi::BoolValueWithPropertyName(const std::string& object_id, const std::string& item_id,
                                            const std::string& name) {
  const Json::Value& value = Property(object_id, item_id, name);
  return value.isBool() && value.asBool();
}

std::string FakeCoreApi::StringValueWithPropertyName(const std::string& object_id, const std::string& item_id,
                                                     const std::string& name) {
  const Json::Value& value = Property(object_id, item_id, name);
  return value.isString() ? value.asString() : std::string();
}

uint64_t FakeCoreApi::UInt64ValueWithPropertyName(const std::string& object_id, const std::string& item_id,
                                                  const std::string& name) {
  const Json::Value& value = Property(object_id, item_id, name);
  // A negative number is no UInt64 and reads as 0.
  return value.isUInt64() ? value.asUInt64() : 0;
}

int FakeCoreApi::IntValueWithPropertyName(const std::string& object_id, const std::string& item_id,
                                          const std::string& name) {
  const Json::Value& value = Property(object_id, item_id, name);
  // The test is on the value: 3.0 reads as 3, while 3.5 reads as 0.
  return value.isInt() ? value.asInt() : 0;
}

double FakeCoreApi::DoubleValueWithPropertyName(const std::string& object_id, const std::string& item_id,
                                                const std::string& name) {
  const Json::Value& value = Property(object_id, item_id, name);
  return value.isDouble() ? value.asDouble() : 0;
}

std::vector<std::string> FakeCoreApi::StringArrayValueWithPropertyName(const std::string& object_id,
                                                                       const std::string& item_id,
                                                                       const std::string& name) {
  std::vector<std::string> values;
  // Null has no elements, so an unset property gives an empty list. Elements that are not strings
  // are skipped: ["a", 1, "b"] gives "a" and "b".
  for (const Json::Value& element : Property(object_id, item_id, name)) {
    if (element.isString()) values.push_back(element.asString());
  }
  return values;
}

}  // namespace qvtest
