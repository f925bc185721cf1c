// The application as far as the model layer goes: it starts the core against
// the server that QV_SERVER_DOMAIN names ("host:port"), follows the network
// and user state, signs in with the account of QV_ACCOUNT_EMAIL and
// QV_ACCOUNT_PASSWORD when nobody is signed in, and once online prints (and
// logs) the user and the binder list. It runs until interrupted.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "PlainMainLoop.h"
#include "shell/QVAgentInformation.h"
#include "shell/QVAppPaths.h"
#include "shell/QVConfigureManager.h"
#include "shell/QVProxySettings.h"
#include "QvTracerClient.h"
#include "bridge/QVModelWrapper.h"
#include "records/QVISDKResponse.h"
#include "records/QVString.h"

namespace {

std::string Environment(const char* name, const std::string& fallback = std::string()) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

// Names the application, its folders, user agent and proxy, on the terminal
// and in the log. A proxy's password is never shown.
void ReportSetting(const std::string& name, const std::string& value) {
  std::printf("%s: %s\n", name.c_str(), value.c_str());
  QV_LOG_INFO("%s: %s", name.c_str(), value.c_str());
}

void ReportGroundwork() {
  ReportSetting("application", QVAppPaths::appDisplayName() + " " + QVAppPaths::appShortVersion() + " (" +
                                   QVAppPaths::sdkAppString() + ")");
  ReportSetting("user data", QVAppPaths::userDataPath());
  ReportSetting("caches", QVAppPaths::cachesPath());
  ReportSetting("documents", QVAppPaths::documentsPath());
  ReportSetting("log file", QVAgentInformation::sharedInfomation().logFilePath().value_or("(none yet)"));
  ReportSetting("user agent", QVAgentInformation::sharedInfomation().getUserAgent());
  ReportSetting("server", QVConfigureManager::domainUrl() + " " + QVConfigureManager::domainWSS());
  const LPQV_TPNETWORKPROXY proxy = QVProxySettings::shared().getDefaultNetworkProxy();
  ReportSetting("proxy", proxy ? std::string(proxy->nHttpEnabled ? "HTTP " : proxy->nHttpsEnabled ? "HTTPS " : "SOCKS ") +
                                     QvRecordText(proxy->wszProxy) + ":" + std::to_string(proxy->nPort) +
                                     (proxy->nAuthentication ? " as " + QvRecordText(proxy->wszUserName) : "")
                               : std::string("none"));
}

// Follows the states the core reports and signs in once it can.
class Session {
 public:
  Session(std::shared_ptr<QVModelWrapper> wrapper, std::string email, std::string password)
      : wrapper_(std::move(wrapper)), email_(std::move(email)), password_(std::move(password)) {}

  void Start() {
    Subscribe("SUBSCRIBE_USER_STATE", [this](const QVISDKResponseData& data) { OnUserState(data); });
    // The network-state subscription is what opens the server connection.
    Subscribe("SUBSCIBE_NETWORK_STATE", [this](const QVISDKResponseData& data) { OnNetworkState(data); });
  }

 private:
  void Subscribe(const std::string& type, std::function<void(const QVISDKResponseData&)> apply) {
    QVISDKRequest request;
    request.setRequestType(type);
    request.setRequestId(QVString::GUID());
    request.setSubscribe(true);
    std::string response;
    wrapper_->sendRequest(request.serializeAsString().value_or(std::string()), request.requestId(), &response,
                          [apply](const std::optional<std::string>& text) {
                            const QVISDKResponsePtr answer = QVISDKResponse::parsed(text);
                            if (answer && answer->data()) apply(*answer->data());
                          });
  }

  void OnNetworkState(const QVISDKResponseData& data) {
    const std::string state = data.stringValueWithKey("state").value_or(std::string());
    QV_LOG_INFO("network state %s", state.c_str());
    connected_ = state == "NETWORK_STATE_CONNECTED";
    SignInWhenDue();
  }

  void OnUserState(const QVISDKResponseData& data) {
    const std::string state = data.stringValueWithKey("state").value_or(std::string());
    QV_LOG_INFO("user state %s", state.c_str());
    const bool was_online = userState_ == "USER_STATE_ONLINE";
    userState_ = state;
    wrapper_->setCurrentUserId(data.stringValueWithKey("user_id").value_or(std::string()));
    if (state == "USER_STATE_ONLINE" && !was_online) ShowUser();
    SignInWhenDue();
  }

  // With the connection up and nobody signed in (not even from the cache).
  void SignInWhenDue() {
    if (signInSent_ || !connected_ || userState_ != "USER_STATE_NONE") return;
    if (email_.empty()) {
      std::printf("nobody is signed in, and QV_ACCOUNT_EMAIL names no account\n");
      return;
    }
    signInSent_ = true;
    QVISDKRequest login;
    login.setRequestType("LOGIN");
    login.addDataWithKey("type", "email");
    login.addDataWithKey("email", email_);
    login.addDataWithKey("password", password_);
    QV_LOG_INFO("signing in as %s", email_.c_str());
    wrapper_->sendCommandRequest(login, [this](const QVErrorOpt& error, const std::shared_ptr<QVISDKResponseData>&) {
      if (!error) return;
      const std::string description = error->description.value_or(std::string());
      std::printf("sign-in failed: error %llu %s\n", static_cast<unsigned long long>(error->code),
                  description.c_str());
      std::fflush(stdout);
      QV_LOG_ERROR("sign-in failed: error %llu %s", static_cast<unsigned long long>(error->code),
                   description.c_str());
    });
  }

  void ShowUser() {
    const std::string& user = wrapper_->currentUserId();
    const std::string name = wrapper_->stringValueWithPropertyName("name", user, "");
    const std::string email = wrapper_->stringValueWithPropertyName("email", user, "");
    std::printf("signed in: %s <%s> (%s)\n", name.c_str(), email.c_str(), user.c_str());
    QV_LOG_INFO("signed in: %s <%s> (%s)", name.c_str(), email.c_str(), user.c_str());
    QVISDKRequest timeline;
    timeline.setRequestType("RETRIEVE_TIMELINE_V1");
    timeline.setObjectId(user);
    Json::Value properties(Json::arrayValue);
    properties.append("name");
    timeline.addDataWithKey("properties", properties);
    wrapper_->sendCommandRequest(timeline, [](const QVErrorOpt& error, const std::shared_ptr<QVISDKResponseData>& data) {
      if (error || !data) {
        std::printf("the binder list is not available: error %llu\n",
                    static_cast<unsigned long long>(error ? error->code : 0));
        return;
      }
      const auto binders = data->datasWithKey("boards").value_or(std::vector<QVISDKResponseData>());
      std::printf("%zu binder(s):\n", binders.size());
      QV_LOG_INFO("%zu binder(s)", binders.size());
      for (const QVISDKResponseData& binder : binders) {
        const std::string name = binder.stringValueWithKey("name").value_or(std::string());
        const std::string id = binder.stringValueWithKey("real_board_id").value_or(std::string());
        std::printf("  %s  %s\n", id.c_str(), name.c_str());
        QV_LOG_INFO("binder %s %s", id.c_str(), name.c_str());
      }
      std::fflush(stdout);
    });
  }

  std::shared_ptr<QVModelWrapper> wrapper_;
  std::string email_;
  std::string password_;  // never logged
  bool connected_ = false;
  bool signInSent_ = false;
  std::string userState_;
};

}  // namespace

int main() {
  QV_LOG_INFO("Quorvel Desktop starting");
  const std::string domain = Environment("QV_SERVER_DOMAIN");
  if (domain.empty()) {
    std::fprintf(stderr, "QV_SERVER_DOMAIN names no server (host:port)\n");
    return 2;
  }
  // Interruptions are taken by a thread of their own; every other thread,
  // the core's too, inherits the blocked mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  auto loop = std::make_shared<PlainMainLoop>();
  MainLoop::Install(loop);
  std::thread stopper([&loop, &stop_signals] {
    int signal = 0;
    sigwait(&stop_signals, &signal);
    loop->Quit();
  });

  ReportGroundwork();
  QVISDKConfigure configure;
  configure.appName = QVAppPaths::sdkAppString();
  configure.cachePath = QVAppPaths::userDataPath();
  configure.domainWSS = QVConfigureManager::domainWSS();
  configure.domainUrl = QVConfigureManager::domainUrl();
  configure.domainEmail = QVConfigureManager::emailDomain();
  auto delegate = std::make_shared<QVModelWrapperDelegate>();
  std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::initWithConfigure(configure, delegate);
  {
    Session session(wrapper, Environment("QV_ACCOUNT_EMAIL"), Environment("QV_ACCOUNT_PASSWORD"));
    loop->Post([&session] { session.Start(); });
    loop->Run();
    // The core goes before the session its handlers refer to.
    wrapper.reset();
    QVModelWrapper::releaseInstance();
  }
  stopper.join();
  MainLoop::Install(nullptr);
  QV_LOG_INFO("Quorvel Desktop ending");
  return 0;
}
