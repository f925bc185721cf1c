/*
 * Connects the login flow to the running application: account requests pass straight to this
 * object's own login model, while the password rule goes to the shared model wrapper. Pages open
 * through the browser hook when it is set and through the desktop otherwise. The password rule is
 * the one request with state of its own: a failed answer registers an observer that asks again at
 * each connection, and a successful answer or the destructor removes it. A lifetime token tells a
 * late answer whether this object still exists.
 */
#include "app/login/QVUserStoryModelServices.h"

#include <QDesktopServices>
#include <QUrl>
#include <utility>

#include "app/config/QVNetworkNotifications.h"
#include "app/uikit/QVAlertBlocks.h"
#include "model/bridge/QVModelWrapper.h"
#include "model/login/QVRegisterLoginModel.h"
#include "platform/services/SettingsStore.h"

QVUserStoryModelServices::QVUserStoryModelServices(std::function<uint64_t()> networkState,
                                                   SettingsStore& settings, SecretStore& secrets)
    : networkState_(std::move(networkState)),
      settings_(settings),
      secrets_(secrets),
      userRegisterLoginModel_(std::make_shared<QVRegisterLoginModel>()) {}

// The observer's callback holds a bare this, so it must be removed before the object goes.
QVUserStoryModelServices::~QVUserStoryModelServices() { stopWaitingForConnection(); }

uint64_t QVUserStoryModelServices::networkState() const {
  return networkState_();
}

void QVUserStoryModelServices::loginWithEmail(const std::string& email, const std::string& password,
                                              LoginCompletion completion) {
  userRegisterLoginModel_->loginWithEmail(email, password, std::move(completion));
}

void QVUserStoryModelServices::loginWithUserId(const std::string& userId, const std::string& token,
                                               LoginCompletion completion) {
  userRegisterLoginModel_->loginWithUserId(userId, token, std::move(completion));
}

void QVUserStoryModelServices::loginWithGoogleToken(const std::string& token, LoginCompletion completion) {
  userRegisterLoginModel_->loginWithGoogleToken(token, std::move(completion));
}

QObject* QVUserStoryModelServices::startGoogleSignIn(QObject* parent, bool legacy,
                                                     QVGoogleSignIn::Completion completion) {
  // The endpoints are read at each sign-in, so a changed setting counts from the next one.
  const auto authorizationUrl = settings_.stringValue("GoogleAuthorizationUrl");
  const auto tokenUrl = settings_.stringValue("GoogleTokenUrl");
  auto* signIn = new QVGoogleSignIn(legacy ? QVGoogleSignIn::legacyRegistration(authorizationUrl, tokenUrl)
                                           : QVGoogleSignIn::currentRegistration(authorizationUrl, tokenUrl),
                                    secrets_, parent);
  // The hook has to be in place before start. Without one, the sign-in keeps its own way of
  // opening the page.
  if (browser) signIn->openBrowser = browser;
  signIn->start(std::move(completion));
  return signIn;
}

void QVUserStoryModelServices::sendVerifyCodeToEmail(const std::string& email, Completion completion) {
  userRegisterLoginModel_->sendVerifyCodeToEmail(email, std::move(completion));
}

void QVUserStoryModelServices::verifyEmail(const std::string& email, const std::string& code, Completion completion) {
  userRegisterLoginModel_->verifyEmail(email, code, std::move(completion));
}

void QVUserStoryModelServices::registerWithEmail(const std::string& email, const std::string& firstName,
                                                 const std::string& lastName, const std::string& password,
                                                 const std::string& verifyCode, LoginCompletion completion) {
  userRegisterLoginModel_->registerWithEmail(email, firstName, lastName, password, verifyCode, std::move(completion));
}

// Passes each outcome to the completion, so it may run several times: with nothing when there is
// no wrapper, then once for each answer, failed ones included.
void QVUserStoryModelServices::fetchPasswordRule(QVPassValidView::RuleCompletion completion) {
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  if (!wrapper) {
    // No observer is registered on this path, so nothing asks again later.
    completion(std::nullopt);
    return;
  }
  // The answer may come after this object is gone; the completion alone
  // (whose view is held through a QPointer) is safe to run then.
  const std::weak_ptr<int> alive = lifetime_;
  wrapper->fetchPasswordRuleWithCompletionHandler(
      [this, alive, completion](const QVErrorOpt& error, const std::optional<QVPasswordRule>& rule) {
        completion(rule);
        // Members may be touched only below this check; it comes after the completion, so it also
        // covers a completion that destroys this object.
        if (alive.expired()) return;
        if (!error) {
          // The rule has arrived, so later connections need not ask.
          stopWaitingForConnection();
          return;
        }
        // Not answered: the window may be older than the core's connection
        // (it stays while the state stays signed out), and a network that
        // comes back is not yet a connection. Each connection asks again
        // until the server answers.
        if (connectedObserver_) return;
        // At most one observer exists at a time. If two connections pass without an answer, the
        // second failure finds the id set and keeps the same observer, which goes on serving the
        // completion it was registered with.
        connectedObserver_ = QVNotificationCenter::defaultCenter().addObserver(
            QVNetworkNotifications::kConnected,
            [this, completion](const std::any&) { fetchPasswordRule(completion); });
      });
}

void QVUserStoryModelServices::stopWaitingForConnection() {
  // An id of 0 means no observer, which makes a repeated call harmless.
  if (connectedObserver_) QVNotificationCenter::defaultCenter().removeObserver(connectedObserver_);
  connectedObserver_ = 0;
}

void QVUserStoryModelServices::openUrl(const std::string& url) {
  const QUrl address(QString::fromStdString(url));
  if (browser) {
    browser(address);
  } else {
    QDesktopServices::openUrl(address);
  }
}

void QVUserStoryModelServices::showModleMessage(const QString& message) {
  QVAlertBlocks::showModleMessage(message, QString());
}
