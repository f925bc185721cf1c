#include "QVUserStoryModelServices.h"

#include <QDesktopServices>
#include <QUrl>

#include "bridge/QVModelWrapper.h"
#include "login/QVRegisterLoginModel.h"
#include "shell/QVAppManager.h"
#include "uikit/QVAlertBlocks.h"

QVUserStoryModelServices::QVUserStoryModelServices(QVAppManager& manager)
    : manager_(manager), userRegisterLoginModel_(std::make_shared<QVRegisterLoginModel>()) {}

QVUserStoryModelServices::~QVUserStoryModelServices() = default;

uint64_t QVUserStoryModelServices::networkState() const {
  const QVAppCore* core = manager_.parts().core;
  return core ? core->networkState() : 0;
}

void QVUserStoryModelServices::loginWithEmail(const std::string& email, const std::string& password,
                                              LoginCompletion completion) {
  userRegisterLoginModel_->loginWithEmail(email, password, std::move(completion));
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

void QVUserStoryModelServices::fetchPasswordRule(QVPassValidView::RuleCompletion completion) {
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  if (!wrapper) {
    completion(std::nullopt);
    return;
  }
  wrapper->fetchPasswordRuleWithCompletionHandler(
      [completion = std::move(completion)](const QVErrorOpt&, const std::optional<QVPasswordRule>& rule) {
        completion(rule);
      });
}

void QVUserStoryModelServices::openUrl(const std::string& url) {
  QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

void QVUserStoryModelServices::showModleMessage(const QString& message) {
  QVAlertBlocks::showModleMessage(message, QString());
}
