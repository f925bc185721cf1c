// The model wrapper of a test, made over a FakeCoreApi in place of the core:
// the shared instance while the fixture lives. For programs that link the
// model layer.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/bridge/QVISDKCoreBridge.h"
#include "model/bridge/QVModelWrapper.h"
#include "testing/fakes/FakeCoreApi.h"

namespace qvtest {

class FakeModelCore {
 public:
  // In the TMPDIR the runner gave the test program: runs of two checkouts, or
  // of two users, never share it.
  static std::string CachePath() {
    std::error_code error;
    return (std::filesystem::temp_directory_path(error) / "quorvel-model-test").string();
  }
  static QVISDKConfigure TestConfigure() {
    QVISDKConfigure configure;
    configure.appName = "Quorvel";
    configure.cachePath = CachePath();
    configure.domainWSS = "wss://server.example";
    configure.domainUrl = "https://server.example";
    return configure;
  }

  // script, when given, prepares the core before the wrapper's first request.
  explicit FakeModelCore(const std::optional<QVISDKConfigure>& configure = TestConfigure(),
                         std::shared_ptr<QVModelWrapperDelegate> withDelegate = nullptr,
                         const std::function<void(FakeCoreApi& core)>& script = nullptr) {
    if (withDelegate) delegate = std::move(withDelegate);
    QVISDKCoreBridge::setCoreFactory([this, script](const SDKCoreConfig& config, IQVISDKCoreSink* sink) {
      config_ = config;
      core_ = new FakeCoreApi(sink);
      if (script) script(*core_);
      return QVISDKCoreBridge::CorePtr(core_, [this](IQVISDKCoreApi* core) {
        if (core == core_) core_ = nullptr;
        delete core;
      });
    });
    wrapper = QVModelWrapper::initWithConfigure(configure, delegate);
    // The wrapper's own state subscriptions, kept apart from what a test sends.
    if (core_) {
      startupRequests = core_->requests();
      core_->ClearRequests();
    }
  }
  ~FakeModelCore() {
    QVModelWrapper::releaseInstance();
    wrapper.reset();
    QVISDKCoreBridge::setCoreFactory(nullptr);
  }
  FakeModelCore(const FakeModelCore&) = delete;
  FakeModelCore& operator=(const FakeModelCore&) = delete;

  // The core of the wrapper; valid while the wrapper has one.
  FakeCoreApi& core() { return *core_; }
  bool hasCore() const { return core_ != nullptr; }
  // The wrapper hears userId signed in and online.
  void signIn(const std::string& userId) {
    core_->Play(wrapper->userStateRequestId(),
                R"({"code":"RESPONSE_SUCCESS","data":{"state":"USER_STATE_ONLINE","user_id":")" + userId + R"("}})");
  }
  // The requests the core was given since it last forgot them, parsed.
  std::vector<Json::Value> sent() const {
    std::vector<Json::Value> sent;
    for (const FakeCoreApi::Request& request : core_->requests()) sent.push_back(request.json);
    return sent;
  }
  // What the core was made with.
  const SDKCoreConfig& config() const { return config_; }

  std::shared_ptr<QVModelWrapperDelegate> delegate = std::make_shared<QVModelWrapperDelegate>();
  std::shared_ptr<QVModelWrapper> wrapper;
  // What the wrapper's initialisation sent, oldest first.
  std::vector<FakeCoreApi::Request> startupRequests;

 private:
  FakeCoreApi* core_ = nullptr;
  SDKCoreConfig config_;
};

}  // namespace qvtest
