// The model layer over the whole core against the protocol test server: the
// server on a fixture, a model wrapper on a fresh cache whose delegate
// records the user and connection states, and the loop the core answers on.
// For the e2e tests of the models.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/bridge/QVModelWrapper.h"
#include "model/login/QVRegisterLoginModel.h"
#include "model/records/QVError.h"
#include "testing/TestTime.h"
#include "testing/fakes/RecordingCoreSink.h"
#include "testing/fakes/ScenarioCoreConfig.h"
#include "testing/server/QvTestLoop.h"
#include "testing/server/QvTestServer.h"

namespace qvtest {

class ModelScenarioServer {
 public:
  // "user <state>", "connection <state> <error>", and whatever a test adds.
  struct Recorder : QVModelWrapperDelegate {
    void modelWrapperDidChanageUserState(QVModelWrapper&, uint64_t state, const QVErrorOpt&) override {
      calls.push_back("user " + std::to_string(state));
    }
    void modelWrapperDidChanageConnectionState(QVModelWrapper&, uint64_t state, int64_t error) override {
      calls.push_back("connection " + std::to_string(state) + " " + std::to_string(error));
    }
    bool Heard(const std::string& call) const {
      for (const std::string& made : calls) {
        if (made == call) return true;
      }
      return false;
    }
    std::vector<std::string> calls;
  };

  ~ModelScenarioServer() {
    wrapper.reset();
    QVModelWrapper::releaseInstance();
  }

  // The server on fixture (a file of testing/server/fixtures, or an absolute
  // path; the default fixture when empty), then a wrapper connected to it;
  // false when either failed.
  bool Start(const std::string& fixture = {}) {
    const std::string path = fixture.empty() || fixture.front() == '/'
                                 ? fixture
                                 : std::string(QV_SOURCE_DIR) + "/testing/server/fixtures/" + fixture;
    if (!server.Start(path)) return false;
    QVISDKConfigure configure;
    configure.appName = "Quorvel";
    configure.cachePath = FreshTestFolder("model-scenario");
    configure.domainWSS = server.Url("ws", "");
    configure.domainUrl = server.Url("http", "");
    // The test server speaks plain HTTP: the transport allows it only when
    // told to accept what it cannot verify.
    configure.ignorBadCert = true;
    configure.certCommonName = "127.0.0.1";
    wrapper = QVModelWrapper::initWithConfigure(configure, recorder);
    AllowPlainHttpTransfers();
    return loop.RunUntil([&] { return wrapper->connectionState() == QVModelWrapper::kConnectionStateConnected; });
  }

  // Signs in with e-mail and password; false when the user is not online in
  // time.
  bool SignIn(const std::string& email, const std::string& password) {
    login = std::make_shared<QVRegisterLoginModel>();
    login->loginWithEmail(email, password, nullptr);
    return loop.RunUntil([&] { return wrapper->currentUserState() == QVModelWrapper::kUserStateOnline; });
  }

  int Control(const std::string& method, const std::string& path, const std::string& json = {},
              std::string* body = nullptr) const {
    return server.Control(method, path, json, body);
  }
  // The requests of that type the server received, oldest first, as its
  // request log gives them.
  Json::Value Arrived(const std::string& type) const {
    std::string body;
    Control("GET", "/requests?type=" + type, {}, &body);
    return JsonOf(body)["requests"];
  }
  // Runs a command to its completion, then a little longer for a second call
  // that must not come: what the completions heard ("ok", "error <code>");
  // empty when none came in time.
  std::vector<std::string> Completions(const std::function<void(std::function<void(const QVErrorOpt&)>)>& command) {
    std::vector<std::string> heard;
    command([&heard](const QVErrorOpt& error) { heard.push_back(error ? "error " + std::to_string(error->code) : "ok"); });
    if (loop.RunUntil([&] { return !heard.empty(); })) loop.RunFor(std::chrono::milliseconds(200));
    return heard;
  }
  using PathCompletion = std::function<void(const QVErrorOpt&, const std::optional<std::string>&)>;
  // Runs a read of a resource's local path to its answer: the path, "error
  // <code>", or "none" when no answer came in time.
  std::string FetchedPath(const std::function<void(PathCompletion)>& fetch) {
    std::optional<std::string> answered;
    fetch([&answered](const QVErrorOpt& error, const std::optional<std::string>& path) {
      answered = error ? "error " + std::to_string(error->code) : path.value_or(std::string());
    });
    loop.RunUntil([&] { return answered.has_value(); });
    return answered.value_or("none");
  }
  // Tries read until it is true or limit (times the factor) has passed, with
  // the loop running between tries: a path read can answer at once, without
  // running the loop, and what the server pushes meanwhile reaches the core
  // only while it runs.
  bool Eventually(const std::function<bool()>& read,
                  std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return PollUntil(
        [&] {
          loop.RunFor(std::chrono::milliseconds(50));
          return read();
        },
        limit, std::chrono::milliseconds(0));
  }
  // A push of the user's record (a CacheObject's user in text format).
  int PushUser(const std::string& userText) const {
    return Control("POST", "/push", R"({"object": "user { )" + userText + R"( }"})");
  }

  QvTestLoop loop;
  QvTestServer server;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::shared_ptr<QVModelWrapper> wrapper;
  std::shared_ptr<QVRegisterLoginModel> login;
};

}  // namespace qvtest
