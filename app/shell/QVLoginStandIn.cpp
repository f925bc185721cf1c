/*
 * Signs the shared account in at most once, behind a small window with one label. Showing the
 * window builds it on demand, subscribes to the connected notification and, if the connection is
 * already up, also queues a check; both routes end in signInWhenDue. That method empties the
 * shared account as it takes it, so whichever route comes second finds no email and returns. The
 * closedByApplication flag tells a close made by this class from one made by the user.
 */
#include "app/shell/QVLoginStandIn.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cinttypes>
#include <utility>

#include "app/shell/QVAppManager.h"
#include "app/shell/QVModelEvents.h"
#include "base/QvTracerClient.h"
#include "model/login/QVRegisterLoginModel.h"

namespace {

// Quits the application when the user closes the window (not when the
// application closes it on the way online).
class StandInWindow final : public QWidget {
 public:
  using QWidget::QWidget;
  bool closedByApplication = false;

 protected:
  void closeEvent(QCloseEvent* event) override {
    QWidget::closeEvent(event);
    if (!closedByApplication) QApplication::quit();
  }
};

}  // namespace

QVLoginStandIn::QVLoginStandIn(QVAppManager& manager, std::shared_ptr<Account> account,
                               std::function<bool()> connected)
    : manager_(manager), account_(std::move(account)), connected_(std::move(connected)) {}

QVLoginStandIn::~QVLoginStandIn() {
  // The callback holds this, so the subscription has to end before the object does; 0 means none
  // was made.
  if (connectedObserver_) QVNotificationCenter::defaultCenter().removeObserver(connectedObserver_);
  if (window_) {
    static_cast<StandInWindow*>(window_.data())->closedByApplication = true;
    delete window_.data();
  }
}

void QVLoginStandIn::showWindow() {
  if (!window_) {
    auto* window = new StandInWindow;
    // Closing deletes the widget and the QPointer then reads null, so a later showWindow builds a
    // new window whose label is chosen from the account as it is then.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QObject::tr("Sign In"));
    window->setMinimumSize(360, 160);
    auto* layout = new QVBoxLayout(window);
    auto* label =
        new QLabel(account_->email.empty()
                       ? QObject::tr("Nobody is signed in.")
                       : QObject::tr("Signing in as %1...").arg(QString::fromStdString(account_->email)),
                   window);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    window_ = window;
  }
  window_->show();
  window_->raise();
  // The observer id doubles as a guard: showing the window again neither subscribes twice nor
  // queues another check.
  if (account_->email.empty() || connectedObserver_) return;
  // The connection may come up before or after the signed-out state.
  connectedObserver_ = QVNotificationCenter::defaultCenter().addObserver(
      QVModelEvents::kNetworkConnectedNotification, [this](const std::any&) { signInWhenDue(); });
  // After the manager has applied the state that shows this window.
  if (connected_()) QTimer::singleShot(0, window_.data(), [this] { signInWhenDue(); });
}

void QVLoginStandIn::showStartFailure(const QString& message) {
  // The empty email is what prevents the sign-in: showWindow returns before subscribing, and an
  // observer made earlier finds nothing to do.
  account_->email.clear();
  showWindow();
  window_->findChild<QLabel*>()->setText(message);
}

bool QVLoginStandIn::isVisible() const {
  return window_ && window_->isVisible();
}

void QVLoginStandIn::close() {
  if (!window_) return;
  static_cast<StandInWindow*>(window_.data())->closedByApplication = true;
  window_->close();
}

void QVLoginStandIn::signInWhenDue() {
  if (account_->email.empty() || !connected_()) return;
  // Taken before calling out, so a second trigger cannot sign in again with the same account.
  const Account account = std::exchange(*account_, Account());
  if (account.reportsLoginFinished) manager_.userStoryLoginFinished();
  login_ = std::make_shared<QVRegisterLoginModel>();
  QV_LOG_INFO("signing in as %s", account.email.c_str());
  login_->loginWithEmail(account.email, account.password, [](bool, const QVErrorOpt& error) {
    if (!error) return;
    const std::string description = error->description.value_or(std::string());
    QV_LOG_ERROR("sign-in failed: error %" PRIu64 " %s", error->code, description.c_str());
    std::fprintf(stderr, "sign-in failed: error %" PRIu64 " %s\n", error->code, description.c_str());
  });
}
