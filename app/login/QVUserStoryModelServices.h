// The login flow's services in the running application: a login and
// registration model of its own, the shared model wrapper's password rule
// (asked again once the server connection is up when the first answer was a
// refusal, as it is while the window opens before the connection), the
// manager's network state, the desktop's browser and the kit's alert. Main
// thread; the manager must outlive it.
#pragma once

#include <memory>

#include "QVUserStoryServices.h"
#include "common/QVNotificationCenter.h"

class QVAppManager;
class QVRegisterLoginModel;

class QVUserStoryModelServices final : public QVUserStoryServices {
 public:
  explicit QVUserStoryModelServices(QVAppManager& manager);
  ~QVUserStoryModelServices() override;

  uint64_t networkState() const override;
  void loginWithEmail(const std::string& email, const std::string& password, LoginCompletion completion) override;
  void sendVerifyCodeToEmail(const std::string& email, Completion completion) override;
  void verifyEmail(const std::string& email, const std::string& code, Completion completion) override;
  void registerWithEmail(const std::string& email, const std::string& firstName, const std::string& lastName,
                         const std::string& password, const std::string& verifyCode,
                         LoginCompletion completion) override;
  void fetchPasswordRule(QVPassValidView::RuleCompletion completion) override;
  void openUrl(const std::string& url) override;
  void showModleMessage(const QString& message) override;

 private:
  void askRule(QVPassValidView::RuleCompletion completion, bool retry);

  QVAppManager& manager_;
  QVNotificationCenter::ObserverId connectedObserver_ = 0;  // waits for the connection, once
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
  std::shared_ptr<QVRegisterLoginModel> userRegisterLoginModel_;
};
