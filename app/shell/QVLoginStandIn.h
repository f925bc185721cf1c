// The login window until the real one lands: a small window that says nobody
// is signed in and, when the environment names an account, signs it in as
// soon as the server connection is up. The account is shared by the stand-ins
// of one run and used once, a user restored from the cache at the core's
// start counting as its use (QVAppAssembly): after a log-out the user stays
// signed out. Its close button quits the application. Main thread; the
// manager must outlive it.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "app/shell/QVAppNeighbours.h"
#include "model/common/QVNotificationCenter.h"

class QVAppManager;
class QVRegisterLoginModel;

class QVLoginStandIn final : public QVUserStoryWindow {
 public:
  struct Account {
    std::string email;
    std::string password;  // never logged
    // Tells the manager that the login view finished before signing in, as
    // the real window does (then no timeline opens on the way online).
    bool reportsLoginFinished = false;
  };

  // connected: whether the server connection is up now.
  QVLoginStandIn(QVAppManager& manager, std::shared_ptr<Account> account, std::function<bool()> connected);
  ~QVLoginStandIn() override;

  void showWindow() override;
  bool isVisible() const override;
  void close() override;
  // In place of the account's sign-in, which then never begins.
  void showStartFailure(const QString& message) override;
  QWidget* window() const { return window_; }

 private:
  void signInWhenDue();

  QVAppManager& manager_;
  std::shared_ptr<Account> account_;
  std::function<bool()> connected_;
  QPointer<QWidget> window_;
  std::shared_ptr<QVRegisterLoginModel> login_;
  QVNotificationCenter::ObserverId connectedObserver_ = 0;
};
