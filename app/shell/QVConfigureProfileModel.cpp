/*
 * Reads the organisation's tags, the branding paths and the token anew on each call, and turns two
 * reports of the profile model into one callback. This object holds a Reports, the Reports holds
 * the model, and the model points back weakly, so the ownership has no cycle. The getters go
 * through reports_->model, which make fills before it hands the object out.
 */
#include "app/shell/QVConfigureProfileModel.h"

#include "model/bridge/QVModelWrapper.h"
#include "model/member/QVCurrentUser.h"
#include "model/user/QVUserProfileModel.h"
#include "model/user/QVUserProfileModelDelegate.h"

// The profile model holds its delegate weakly: the adapter owns both.
class QVConfigureProfileModel::Reports final : public QVUserProfileModelDelegate {
 public:
  explicit Reports(std::function<void()> orgUpdated) : orgUpdated_(std::move(orgUpdated)) {}
  void userProfileModelUserOrgUpdate(QVUserProfileModel&) override {
    if (orgUpdated_) orgUpdated_();
  }
  // The core has read the organisation: right after sign-in its tags become
  // readable only now.
  void userProfileModelUserOrgUpTodate(QVUserProfileModel&) override {
    if (orgUpdated_) orgUpdated_();
  }

  // Set after construction, because initWithDelegate must be given the finished Reports first.
  std::shared_ptr<QVUserProfileModel> model;

 private:
  std::function<void()> orgUpdated_;
};

std::unique_ptr<QVConfigureProfile> QVConfigureProfileModel::make(std::function<void()> orgUpdated) {
  std::unique_ptr<QVConfigureProfileModel> profile(new QVConfigureProfileModel);
  profile->reports_ = std::make_shared<Reports>(std::move(orgUpdated));
  profile->reports_->model = QVUserProfileModel::initWithDelegate(profile->reports_);
  return profile;
}

QVConfigureProfileModel::~QVConfigureProfileModel() {
  // Nothing reaches the facade once it let the profile go.
  reports_->model->setDelegate(nullptr);
}

// Keeps the string values and drops the others: {"a":"x","b":3} gives just a with x. Missing info,
// or info that is not an object, gives an empty map; getMemberNames must not be called on an array
// or a scalar.
std::map<std::string, std::string> QVConfigureProfileModel::orgTagsInfo() const {
  std::map<std::string, std::string> tags;
  const std::optional<Json::Value> info = reports_->model->orgTagsInfo();
  if (!info || !info->isObject()) return tags;
  for (const std::string& name : info->getMemberNames()) {
    const Json::Value& value = (*info)[name];
    if (value.isString()) tags[name] = value.asString();
  }
  return tags;
}

std::string QVConfigureProfileModel::brandingBinderCoverPath() const {
  return reports_->model->brandingBinderCoverPath();
}

bool QVConfigureProfileModel::haveBrandingRecordClipWaterMark() const {
  return reports_->model->haveBrandingRecordClipWaterMark();
}

std::string QVConfigureProfileModel::brandingRecordClipWaterMarkPath() const {
  return reports_->model->brandingRecordClipWaterMarkPath();
}

// Empty while there is no wrapper or no current user.
std::string QVConfigureProfileModel::userToken() const {
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  const auto user = wrapper ? wrapper->currentUser() : nullptr;
  return user ? user->userToken() : std::string();
}
