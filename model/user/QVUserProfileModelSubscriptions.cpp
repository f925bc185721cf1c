// The profile model's subscriptions of the signed-in user and of the user's
// organisation: their events reach the delegate and release the completions
// that wait for the organisation.
#include <map>
#include <utility>

#include "model/bridge/QVModelWrapper.h"
#include "model/common/QVLog.h"
#include "model/member/QVCurrentUser.h"
#include "model/records/QVString.h"
#include "model/user/QVUserProfileModel.h"
#include "model/user/QVUserProfileModelDelegate.h"

namespace {

// The events of one answer, in order; with successOnly none unless it succeeded.
std::vector<QVISDKResponseData> EventsOf(const QVISDKResponsePtr& answer, bool successOnly) {
  // A null answer or one without events gives an empty list, so the handlers can loop over the
  // result without a check.
  if (!answer || (successOnly && answer->code() != QVISDKResponse::kCodeSuccess)) return {};
  const std::shared_ptr<QVISDKResponseData> data = answer->data();
  return data ? data->datasWithKey("event").value_or(std::vector<QVISDKResponseData>())
              : std::vector<QVISDKResponseData>();
}

}  // namespace

// Ends both subscriptions while the members they read still exist. shared_from_this() can't be
// used at this point, which is why endSubscription sends without a handler and doesn't ask for a
// pointer to the model.
QVUserProfileModel::~QVUserProfileModel() {
  QVMODEL_LOG_INFO("user profile model released");
  unSubscribeUser();
  unsubscribeGroup();
}

// Sends a subscription under a new id and routes its answers to the given member function. The
// returned id is what endSubscription needs later; it is empty if there was no wrapper to send
// through. The model must already be owned by a shared_ptr, so this can't be called from the
// constructor.
std::string QVUserProfileModel::openSubscription(const std::string& type, const std::string& objectId,
                                                 bool subscribeOption,
                                                 void (QVUserProfileModel::*handle)(const QVISDKResponsePtr& answer)) {
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  if (!wrapper) return std::string();
  QVISDKRequest request = makeRequest(type, objectId);
  request.setRequestId(QVString::GUID());
  if (subscribeOption) request.setSubscribe(true);
  // A weak pointer, because a strong one held by the handler could keep the model alive, and the
  // destructor that ends the subscription would then not run.
  const std::weak_ptr<QVUserProfileModel> weak = std::static_pointer_cast<QVUserProfileModel>(shared_from_this());
  std::string ignored;
  wrapper->sendRequest(request.serializeAsString().value_or(std::string()), request.requestId(), &ignored,
                       [weak, handle](const std::optional<std::string>& text) {
                         // The locked pointer keeps the model alive while the handler runs; an
                         // answer that comes after the model has gone is dropped.
                         if (const std::shared_ptr<QVUserProfileModel> self = weak.lock()) {
                           ((*self).*handle)(QVISDKResponse::parsed(text));
                         }
                       });
  // The model ends the subscription itself; the entry base only drops the
  // handler when the model goes.
  addCommandRequestUpdateWithRequestId(request.requestId());
  return request.requestId();
}

void QVUserProfileModel::endSubscription(const std::string& type, const std::string& requestId,
                                         const std::string& objectId) {
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  // An empty id means that the subscription was not opened, so there is nothing to end.
  if (!wrapper || requestId.empty()) return;
  QVISDKRequest request = makeRequest(type, objectId);
  request.setRequestId(requestId);
  std::string ignored;
  // The core ends the subscriber of the request's id; the send itself goes
  // under a new one so that no handler hears its answer.
  wrapper->sendRequest(request.serializeAsString().value_or(std::string()), QVString::GUID(), &ignored, nullptr);
}

void QVUserProfileModel::subscribeUser() {
  // No subscribe option is set here, so the request carries the type and the user's id alone; the
  // organisation's subscription below does set it.
  subscribeUserRequestId_ = openSubscription("SUBSCRIBE_USER", wrapperUserId(), false, &QVUserProfileModel::handleUserUpdate);
}

void QVUserProfileModel::subscribeGroup() {
  subscribeGroupRequestId_ = openSubscription("SUBSCRIBE_GROUP", orgId(), true, &QVUserProfileModel::handleGroupUpdate);
}

void QVUserProfileModel::unSubscribeUser() { endSubscription("UNSUBSCRIBE_USER", subscribeUserRequestId_, wrapperUserId()); }

void QVUserProfileModel::unsubscribeGroup() {
  endSubscription("UNSUBSCRIBE_GROUP", subscribeGroupRequestId_, orgId());
  if (!subscribeGroupRequestId_.empty()) cancelCommandRequestUpdateWithRequestId(subscribeGroupRequestId_);
}

// Handles the events of a successful answer in their order. Most names map straight to one
// delegate call through the table; a local profile update also drops kept values first, and an
// organisation change takes a path of its own that skips the table.
void QVUserProfileModel::handleUserUpdate(const QVISDKResponsePtr& answer) {
  using Told = void (QVUserProfileModelDelegate::*)(QVUserProfileModel& model);
  // Built once and shared by the models. A new event that needs nothing but a delegate call takes
  // one more row here.
  static const std::map<std::string, Told> kTold = {
      {"USER_LOCAL_UPDATED", &QVUserProfileModelDelegate::userProfileModelUserUpdate},
      {"ORG_UPTODATE", &QVUserProfileModelDelegate::userProfileModelUserOrgUpTodate},
      {"USER_UPGRADING", &QVUserProfileModelDelegate::userProfileModelUserUpgrading},
      {"USER_UPGRADE_COMPLETE", &QVUserProfileModelDelegate::userProfileModelUserUpgradComplete},
  };
  // The delegate or a waiting completion may release the model.
  const std::shared_ptr<QVEntryBase> keep = shared_from_this();
  for (const QVISDKResponseData& event : EventsOf(answer, true)) {
    const std::string name = event.stringValueWithKey("name").value_or(std::string());
    QVMODEL_LOG_INFO("event type=%s", name.c_str());
    // Fetched again for each event, since the call for an earlier event may have changed or
    // released the delegate.
    const std::shared_ptr<QVUserProfileModelDelegate> listener = delegate();
    if (name == "USER_LOCAL_UPDATED") {
      const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
      // Has to come before the delegate is told, or a delegate that reads the current user in its
      // callback would get the old values.
      if (wrapper && wrapper->currentUser()) wrapper->currentUser()->cleanLocalCache();
    }
    if (name == "SUBCRIBE_ORG_CHANGED") {
      // The delegate hears of a successful change alone, but the waiting completions below are
      // released without an error in either case.
      if (listener && event.boolValueWithKey("is_successed")) listener->userProfileModelUserOrgUpdate(*this);
      // Taken out of the member before the calls, so a completion that parks another one doesn't
      // change the vector being walked. The clear gives the moved-from member a definite empty
      // state.
      std::vector<Completion> waiting = std::move(joinOrgCompletionBlocks_);
      joinOrgCompletionBlocks_.clear();
      for (const Completion& completion : waiting) {
        if (completion) completion(std::nullopt);
      }
      continue;
    }
    const auto told = kTold.find(name);
    // An unknown name finds no row and is passed over.
    if (listener && told != kTold.end()) (listener.get()->*(told->second))(*this);
  }
}

void QVUserProfileModel::handleGroupUpdate(const QVISDKResponsePtr& answer) {
  // Unlike the user's events, these are read whatever code the answer carries.
  for (const QVISDKResponseData& event : EventsOf(answer, false)) {
    // The name is optional here, and a missing one also differs from "GROUP_UPDATED", so such an
    // event is skipped.
    if (event.stringValueWithKey("name") != "GROUP_UPDATED") continue;
    const std::string orgTags = propertyStringValueWithName("org_tags");
    // An empty property keeps the tags read before, and the delegate isn't told.
    if (orgTags.empty()) continue;
    orgInfo_ = QVString::jsonObj(orgTags);
    const std::shared_ptr<QVEntryBase> keep = shared_from_this();  // the delegate may release the model
    if (const std::shared_ptr<QVUserProfileModelDelegate> listener = delegate()) listener->userProfileModelUserOrgUpdate(*this);
  }
}
