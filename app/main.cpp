// The application as far as the model layer goes: it starts the core against
// the server that QV_SERVER_DOMAIN names ("host:port"), follows the wrapper's
// user and connection states, signs in with the login model as the account of
// QV_ACCOUNT_EMAIL and QV_ACCOUNT_PASSWORD when nobody is signed in, and once
// online prints (and logs) the signed-in user, the binder list, and each
// change of the list as it comes. It runs until interrupted.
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
#include "shell/QVCoreStart.h"
#include "shell/QVProxySettings.h"
#include "QvTracerClient.h"
#include "binder/QVBinder.h"
#include "binder/QVBinderListModel.h"
#include "binder/QVBinderListModelImp.h"
#include "bridge/QVModelWrapper.h"
#include "login/QVRegisterLoginModel.h"
#include "member/QVCurrentUser.h"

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

// Follows what the wrapper reports, signs in once it can, and prints the
// signed-in user, the binder list and each change of it.
class Session : public QVModelWrapperDelegate,
                public QVBinderListModelDelegate,
                public std::enable_shared_from_this<Session> {
 public:
  Session(std::string email, std::string password) : email_(std::move(email)), password_(std::move(password)) {}

  void modelWrapperDidChanageUserState(QVModelWrapper& wrapper, uint64_t state, const QVErrorOpt&) override {
    QV_LOG_INFO("user state %llu", static_cast<unsigned long long>(state));
    userState_ = state;
    if (state == QVModelWrapper::kUserStateOnline) {
      ShowUser(wrapper);
    } else if (state == QVModelWrapper::kUserStateNone) {
      binders_.reset();
    }
    SignInWhenDue();
  }

  void modelWrapperDidChanageConnectionState(QVModelWrapper&, uint64_t state, int64_t error) override {
    QV_LOG_INFO("connection state %llu, error %lld", static_cast<unsigned long long>(state),
                static_cast<long long>(error));
    connected_ = state == QVModelWrapper::kConnectionStateConnected;
    SignInWhenDue();
  }

  void binderListModelDidCreateBinders(QVBinderListModel&, const QVEntityList<QVBinder>& binders) override {
    Print("added", binders);
  }
  void binderListModelDidUpdateBinders(QVBinderListModel&, const QVEntityList<QVBinder>& binders) override {
    Print("changed", binders);
  }
  void binderListModelDidDeleteBinders(QVBinderListModel&, const QVEntityList<QVBinder>& binders) override {
    Print("removed", binders);
  }

 private:
  // With the connection up and nobody signed in (not even from the cache).
  void SignInWhenDue() {
    if (signInSent_ || !connected_ || userState_ != QVModelWrapper::kUserStateNone) return;
    if (email_.empty()) {
      std::printf("nobody is signed in, and QV_ACCOUNT_EMAIL names no account\n");
      return;
    }
    signInSent_ = true;
    QV_LOG_INFO("signing in as %s", email_.c_str());
    login_->loginWithEmail(email_, password_, [](bool, const QVErrorOpt& error) {
      if (!error) return;
      const std::string description = error->description.value_or(std::string());
      std::printf("sign-in failed: error %llu %s\n", static_cast<unsigned long long>(error->code),
                  description.c_str());
      std::fflush(stdout);
      QV_LOG_ERROR("sign-in failed: error %llu %s", static_cast<unsigned long long>(error->code),
                   description.c_str());
    });
  }

  void ShowUser(QVModelWrapper& wrapper) {
    const std::shared_ptr<QVCurrentUser> user = wrapper.currentUser();
    if (!user) return;
    const std::string name = user->name();
    const std::string email = user->email();
    std::printf("signed in: %s <%s> (%s)\n", name.c_str(), email.c_str(), user->objectId().c_str());
    QV_LOG_INFO("signed in: %s <%s> (%s)", name.c_str(), email.c_str(), user->objectId().c_str());
    if (binders_) return;
    binders_ = QVBinderListModel::initWithDelegate(shared_from_this());
    Print("binder", (*binders_)->binders());
  }

  static void Print(const char* what, const QVEntityList<QVBinder>& binders) {
    for (const std::shared_ptr<QVBinder>& binder : binders) {
      const std::string name = binder->name();
      std::printf("%s: %s  %s\n", what, binder->binderId().c_str(), name.c_str());
      QV_LOG_INFO("%s: %s %s", what, binder->binderId().c_str(), name.c_str());
    }
    std::fflush(stdout);
  }

  std::string email_;
  std::string password_;  // never logged
  std::shared_ptr<QVRegisterLoginModel> login_ = std::make_shared<QVRegisterLoginModel>();
  std::shared_ptr<QVBinderListModel> binders_;
  bool connected_ = false;
  bool signInSent_ = false;
  uint64_t userState_ = QVModelWrapper::kUserStateNone;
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
  const QVISDKConfigure configure = QVCoreStart::makeConfigure(QVCoreStart::resetAndReadPrixies());
  auto session = std::make_shared<Session>(Environment("QV_ACCOUNT_EMAIL"), Environment("QV_ACCOUNT_PASSWORD"));
  // Tells the session of the user (restored or none) at once, and opens the
  // server connection.
  std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::initWithConfigure(configure, session);
  loop->Run();
  // The core goes before the session its handlers refer to.
  wrapper.reset();
  QVModelWrapper::releaseInstance();
  stopper.join();
  MainLoop::Install(nullptr);
  QV_LOG_INFO("Quorvel Desktop ending");
  return 0;
}
