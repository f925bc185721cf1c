// For tests of the object manager's subscriptions and pushes: a real core
// over a fake connection, started on a fresh cache folder, optionally with a
// signed-in user cached on disk, whom the core's start-up then signs in
// offline. Requests go in through the core; the connection keeps each request
// it takes with its delegate and tag, so that the test answers it as the
// server would; pushes reach the core as the connection hands them on.
// Header-only; main thread only; one at a time (it installs the core's
// connection factory while it lives). Used by tests and benchmarks alike.
#pragma once

#include <google/protobuf/text_format.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cstdlib>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "core/cache/PBObjectMgr.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/Singleton.h"
#include "core/objects/QVObjectMgr.h"
#include "core/sdk/CQVSDKCore.h"
#include "testing/fakes/FakeConnection.h"
#include "testing/fakes/RecordingCoreSink.h"

namespace qvtest {

// A message from text format that the caller wrote; a typo stops the program.
template <class T>
T ParseText(const std::string& text) {
  T message;
  if (!google::protobuf::TextFormat::ParseFromString(text, &message)) {
    std::cerr << "not a " << message.GetTypeName() << ": " << text << "\n";
    std::abort();
  }
  return message;
}

// Emptied and filled anew by every ManagerOnFakeConnection.
inline std::string TestCachePath() {
  const char* home = std::getenv("QV_TEST_HOME");
  return home ? std::string(home) + "/cache"
              : (boost::filesystem::temp_directory_path() / ("qvtest-" + std::to_string(getpid())) / "cache").string();
}

class ManagerOnFakeConnection {
 public:
  // user_text: the signed-in user's CacheObject in text format, or empty for
  // nobody signed in.
  explicit ManagerOnFakeConnection(const std::string& user_text = "") {
    using quorvel::internal_sdk_core::CQVSDKCore;
    const std::string cache = PrepareCache(user_text);
    CQVSDKCore::SetConnectionFactory([this](bool, quorvel::internal_sdk_core::IWebSocketSink*) {
      auto* connection = new FakeConnection;
      connection->state = FakeConnection::kStateAuthenticated;
      connection->Retain();
      connections_.push_back(connection);
      return connection;
    });
    SDKCoreConfig config;
    config.cachePath = cache;
    config.domainWSS = "wss://ws.quorvel.example";
    config.appName = "Quorvel";
    core_ = std::make_unique<CQVSDKCore>(config, &sink_);
  }
  ~ManagerOnFakeConnection() {
    core_.reset();
    quorvel::internal_sdk_core::CQVSDKCore::SetConnectionFactory(nullptr);
    for (FakeConnection* connection : connections_) connection->Release();
  }
  ManagerOnFakeConnection(const ManagerOnFakeConnection&) = delete;
  ManagerOnFakeConnection& operator=(const ManagerOnFakeConnection&) = delete;

  QVObjectMgr& Manager() { return *quorvel::Singleton<QVObjectMgr>::Instance(); }
  // The core goes, its sink stays: what it answered on its way is posted.
  void DestroyCore() { core_.reset(); }
  // The latest connection the core made.
  FakeConnection& Connection() { return *connections_.back(); }
  quorvel::internal_sdk_core::CQVSDKCore& Core() { return *core_; }
  RecordingCoreSink& Sink() { return sink_; }
  std::vector<FakeConnection::Sent>& Sent() { return Connection().sent; }

  // One request through the core: its result and its immediate answer.
  std::pair<long, Json::Value> Call(const std::string& json) {
    Json::Value request;
    QVJsonUtility::ParseJson(json, request);
    std::string response;
    const long result = core_->HandleSdkRequest(json, request["request_id"].asString(), response);
    Json::Value answer;
    QVJsonUtility::ParseJson(response, answer);
    return {result, answer};
  }

  // What reached the model layer since the last call, as (request id, answer).
  std::vector<std::pair<std::string, Json::Value>> TakePosted() {
    std::vector<std::pair<std::string, Json::Value>> posted;
    posted.swap(sink_.answers);
    return posted;
  }

  // The server's answer (text format) to the index-th request sent, with
  // that request's type and sequence.
  void Answer(size_t index, const std::string& response_text) {
    const FakeConnection::Sent sent = Sent().at(index);
    auto response = std::make_shared<ClientResponse>(ParseText<ClientResponse>(response_text));
    response->set_type(sent.request->type());
    response->set_sequence(sent.request->sequence());
    ClientRequestPtr request = sent.request;
    CQVResponseTagPtr tag = sent.tag;
    if (auto delegate = sent.delegate.lock()) delegate->OnClientResponse(response, request, tag);
  }

  // A push (text format of the ClientResponse) as the connection hands it on.
  void Push(const std::string& response_text) {
    auto response = std::make_shared<ClientResponse>(ParseText<ClientResponse>(response_text));
    response->set_code(RESPONSE_SUBSCRIPTION_DATA);
    core_->OnSubscriptionData(response);
  }

  // A cached object under key, as a subscription or a push left it.
  void AddHolder(const std::string& key, const std::string& object_text) {
    PBObjectMgr* store = Manager().GetPBObjectMgr();
    auto holder = std::make_shared<PBObject>(key, store);
    holder->SetObject(ParseText<CacheObject>(object_text), true);
    store->AddPBObject(key, holder);
  }
  const CacheObject& Cached(const std::string& key) {
    static const CacheObject none;
    PBObjectPtr holder = Manager().GetPBObjectMgr()->GetPBObjectByKey(key);
    return holder ? holder->GetObject() : none;
  }

  // Empties the cache folder and writes the user's files into it; runs
  // before the core starts.
  static std::string PrepareCache(const std::string& user_text) {
    const std::string path = TestCachePath();
    boost::system::error_code error;
    boost::filesystem::remove_all(path, error);
    boost::filesystem::create_directories(path, error);
    if (user_text.empty()) return path;
    const CacheObject object = ParseText<CacheObject>(user_text);
    PBObjectMgr* store = new PBObjectMgr(path, nullptr);
    store->SetIsdkVersion(QVObjectMgr::kIsdkVersion);
    store->SaveLastUser(object.user());
    store->SetUserFolder(object.user().id());
    store->InitUserFolder(object);
    store->SaveObjectToDisk(object.user().id(), object, false);
    store->Stop();
    store->Release();
    return path;
  }

 private:
  RecordingCoreSink sink_;
  std::vector<FakeConnection*> connections_;  // one reference each
  std::unique_ptr<quorvel::internal_sdk_core::CQVSDKCore> core_;
};

}  // namespace qvtest
