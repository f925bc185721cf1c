// The core a fuzz harness of the core runs: a real core started on what the
// process's test cache folder ($QV_TEST_HOME/cache) holds, over the server
// connections a factory makes: fake connections unless the harness gives
// its own, each keeping the requests it takes for the harness to answer.
// Header-only; main thread only; one at a time (it installs the core's
// connection factory while it lives).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/cache/PBObjectMgr.h"
#include "core/object/Singleton.h"
#include "core/objects/QVObjectMgr.h"
#include "core/sdk/CQVSDKCore.h"
#include "testing/fakes/FakeConnection.h"
#include "testing/fakes/ManagerOnFakeConnection.h"
#include "testing/fakes/RecordingCoreSink.h"

namespace qvfuzz {

class CoreHost {
 public:
  using ConnectionFactory = quorvel::internal_sdk_core::CQVSDKCore::ConnectionFactory;

  explicit CoreHost(ConnectionFactory factory = nullptr) {
    using quorvel::internal_sdk_core::CQVSDKCore;
    if (!factory) {
      factory = [this](bool, quorvel::internal_sdk_core::IWebSocketSink*) {
        auto* connection = new qvtest::FakeConnection;
        connection->state = qvtest::FakeConnection::kStateAuthenticated;
        connection->Retain();
        fakes_.push_back(connection);
        return connection;
      };
    }
    CQVSDKCore::SetConnectionFactory(std::move(factory));
    SDKCoreConfig config;
    config.cachePath = qvtest::TestCachePath();
    config.domainWSS = "wss://ws.quorvel.example";
    config.appName = "Quorvel";
    core_ = std::make_unique<CQVSDKCore>(config, &sink_);
  }
  ~CoreHost() {
    core_.reset();
    quorvel::internal_sdk_core::CQVSDKCore::SetConnectionFactory(nullptr);
    for (qvtest::FakeConnection* connection : fakes_) connection->Release();
  }
  CoreHost(const CoreHost&) = delete;
  CoreHost& operator=(const CoreHost&) = delete;

  // Empties the cache folder and caches the user (the text format of its
  // CacheObject) as the one signed in last, whom the start then signs in
  // offline, with the user's other objects.
  static void CacheSignedInUser(const std::string& user_text, const std::vector<std::string>& object_texts) {
    PBObjectMgr* store = new PBObjectMgr(qvtest::ManagerOnFakeConnection::PrepareCache(user_text), nullptr);
    store->SetUserFolder(qvtest::ParseText<CacheObject>(user_text).user().id());
    for (const std::string& text : object_texts) {
      const CacheObject object = qvtest::ParseText<CacheObject>(text);
      store->SaveObjectToDisk(PBObjectMgr::GetCacheObjectKey(object), object, false);
    }
    store->Stop();
    store->Release();
  }

  quorvel::internal_sdk_core::CQVSDKCore& Core() { return *core_; }
  // The core goes, its sink stays: what it answered on its way is posted.
  void DestroyCore() { core_.reset(); }
  qvtest::RecordingCoreSink& Sink() { return sink_; }
  QVObjectMgr& Manager() { return *quorvel::Singleton<QVObjectMgr>::Instance(); }
  // The latest fake connection the core made; only without a factory of the harness.
  qvtest::FakeConnection& Connection() { return *fakes_.back(); }

 private:
  qvtest::RecordingCoreSink sink_;
  std::vector<qvtest::FakeConnection*> fakes_;  // one reference each
  std::unique_ptr<quorvel::internal_sdk_core::CQVSDKCore> core_;
};

}  // namespace qvfuzz
