/*
 * Links the application manager and the profile model in both directions: requests go down to
 * model_ and their completions come back as plain values, while the model's user report goes up to
 * the manager. An error goes to the log, and the caller sees a missing value, an empty array or
 * false.
 */
#include "app/shell/QVAppProfileModel.h"

#include <cinttypes>

#include "app/shell/QVAppManager.h"
#include "base/QvTracerClient.h"
#include "model/user/QVUserProfileModel.h"

// The model wants a shared pointer to its delegate, so the adapter is made first and model_ is
// filled in afterwards. The private constructor rules out std::make_shared.
std::shared_ptr<QVAppProfileModel> QVAppProfileModel::make(QVAppManager& manager) {
  std::shared_ptr<QVAppProfileModel> adapter(new QVAppProfileModel(manager));
  adapter->model_ = QVUserProfileModel::initWithDelegate(adapter);
  return adapter;
}

void QVAppProfileModel::fetchUserCap(CapHandler handler) {
  model_->fetchUserCapWithCompletionHandler(
      [handler = std::move(handler)](const QVErrorOpt& error, const std::optional<Json::Value>& cap) {
        if (error) QV_LOG_ERROR("user cap not read: error %" PRIu64, error->code);
        handler(error ? std::nullopt : cap);
      });
}

void QVAppProfileModel::fetchGlobalServices(ServicesHandler handler) {
  model_->fetchGlobalServicesWithCompletionHandler(
      [handler = std::move(handler)](const QVErrorOpt& error, const std::optional<Json::Value>& services) {
        if (error) QV_LOG_ERROR("services not read: error %" PRIu64, error->code);
        // A failed read, a missing answer and an empty list all reach the handler as an empty
        // array.
        handler(!error && services ? *services : Json::Value(Json::arrayValue));
      });
}

void QVAppProfileModel::logout(std::function<void(bool loggedOut)> done) {
  model_->logoutWithCompletion([done = std::move(done)](bool, const QVErrorOpt& error) {
    // The session ends when the core reports the user signed out.
    if (error) QV_LOG_ERROR("logout failed: error %" PRIu64, error->code);
    if (done) done(!error);
  });
}

void QVAppProfileModel::userProfileModelUserUpdate(QVUserProfileModel&) {
  manager_.userProfileModelUserUpdate();
}
