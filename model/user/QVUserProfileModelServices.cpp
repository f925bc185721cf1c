// The profile model's settings, follows and services: the personal meeting
// room, notification levels, mentions, public binders, e-mails to the
// organisation and the team, the plan's services and the branding resources.
// Each ends in exactly one completion through the command helper.
#include <utility>

#include "model/binder/QVBinder.h"
#include "model/binder/QVOrgPublicBinder.h"
#include "model/bridge/QVModelWrapper.h"
#include "model/common/QVLog.h"
#include "model/member/QVCurrentUser.h"
#include "model/user/QVUserProfileModel.h"

// Sends a setting under the model's own object id. The methods that share "UPDATE_ME" differ in
// the one data member they fill, so a change of one level doesn't send the other.
void QVUserProfileModel::sendSetting(const std::string& type, const Json::Value& data, Completion completion) {
  sendCommandRequest(makeRequest(type, objectId(), data), std::move(completion));
}

void QVUserProfileModel::createPersonalMeetWithName(const std::string& name, Completion completion) {
  // Refused before a request is built: the core is not asked, and the completion hears the error
  // at once.
  if (name.empty()) return refuse(completion, "meet name can't be empty");
  Json::Value data(Json::objectValue);
  data["topic"] = name;
  data["is_flexible"] = true;
  data["auto_recording"] = false;
  sendSetting("CREATE_PERSONAL_ROOM", data, std::move(completion));
}

void QVUserProfileModel::updateMeetNotificationLevel(uint64_t level, Completion completion) {
  Json::Value data(Json::objectValue);
  // The cast selects the unsigned 64-bit form of Json::Value, which keeps the whole range of the
  // level and avoids an unclear choice between the number constructors.
  data["session_notification_level"] = Json::UInt64(level);
  sendSetting("UPDATE_ME", data, std::move(completion));
}

void QVUserProfileModel::updateBinderNotificationLevel(uint64_t level, Completion completion) {
  Json::Value data(Json::objectValue);
  data["board_notification_level"] = Json::UInt64(level);
  sendSetting("UPDATE_ME", data, std::move(completion));
}

void QVUserProfileModel::enableEmailNotification(bool enable, Completion completion) {
  Json::Value data(Json::objectValue);
  data["enable_notification_emails"] = enable;
  sendSetting("UPDATE_ME", data, std::move(completion));
}

void QVUserProfileModel::dismissMentionMeWithBinder(const std::shared_ptr<QVBinder>& binder, Completion completion) {
  Json::Value data(Json::objectValue);
  // A missing binder or one without an object id is not refused. The member is left out, and since
  // data then stays an empty object, the request goes out without data.
  if (binder && !binder->objectId().empty()) data["mention_board_id"] = binder->objectId();
  sendSetting("USER_REMOVE_MENTIONME", data, std::move(completion));
}

void QVUserProfileModel::followPublicBinder(const std::shared_ptr<QVOrgPublicBinder>& binder, Completion completion) {
  if (!binder) return refuse(completion);
  // Built by hand instead of through sendSetting, because the object is the organisation and not
  // the user, and the binder is named by the item id.
  QVISDKRequest request = makeRequest("FOLLOW_ORG_PUBLIC_BOARD", orgId());
  request.setItemId(binder->uuid());
  sendCommandRequest(std::move(request), std::move(completion));
}

void QVUserProfileModel::unFollowPublicBinder(const std::shared_ptr<QVOrgPublicBinder>& binder,
                                              Completion completion) {
  if (!binder) return refuse(completion);
  const std::string userId = wrapperUserId();
  QVISDKRequest request =
      makeRequest("UNFOLLOW_ORG_PUBLIC_BOARD", binder->objectId() == userId ? userId : orgId());
  request.setItemId(binder->uuid());
  sendCommandRequest(std::move(request), std::move(completion));
}

void QVUserProfileModel::sendOrgDescriptionEmailWithCompletion(Completion completion) {
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  const std::shared_ptr<QVCurrentUser> user = wrapper ? wrapper->currentUser() : nullptr;
  // Without a wrapper or a current user the id is empty, and makeRequest then leaves the object id
  // out; the request is still sent.
  sendCommandRequest(makeRequest("USER_SEND_ABOUT_BUSINESS_PRO_EMAIL", user ? user->userId() : std::string()),
                     std::move(completion));
}

void QVUserProfileModel::sendFeedbackWithSubject(const std::string& subject, const std::string& message,
                                                 Completion completion) {
  // Both texts are required, and one message covers either being empty.
  if (subject.empty() || message.empty()) return refuse(completion, "subject or message can't be nil");
  Json::Value data(Json::objectValue);
  data["subject"] = subject;
  data["message"] = message;
  sendSetting("USER_SEND_FEEDBACK", data, std::move(completion));
}

void QVUserProfileModel::fetchGlobalServicesWithCompletionHandler(ServicesCompletion completion) {
  QVMODEL_LOG_INFO("fetch global services");
  // A failure at once completes too: no later answer follows it.
  sendCommandRequestWithData(makeRequest("GET_PLAN_PACK_INFO", std::string()),
                             [completion = std::move(completion)](const QVErrorOpt& error,
                                                                  const QVISDKResponsePtr& response) {
                               if (!completion) return;
                               if (error) return completion(error, std::nullopt);
                               // Each step down to the services may be missing: the response, its
                               // data, "plan_pack_info" and "services". A gap at one of them makes
                               // the later ones null instead of raising an error.
                               const std::shared_ptr<QVISDKResponseData> data = response ? response->data() : nullptr;
                               const std::optional<QVISDKResponseData> pack =
                                   data ? data->dataWithKey("plan_pack_info") : std::nullopt;
                               const Json::Value* services = pack ? pack->member("services") : nullptr;
                               // The value is copied out of the pointer, so the completion gets a
                               // value of its own. An empty services array arrives as a value of
                               // size 0, which differs from nullopt for an answer without
                               // services.
                               completion(std::nullopt, services ? std::optional<Json::Value>(*services) : std::nullopt);
                             });
}

void QVUserProfileModel::fetchBrandingRecordClipWaterMarkPathWithCompletionHandler(PathCompletion completion) {
  // The organisation's id is passed because the branding belongs to it and not to the user; the
  // binder cover below is fetched in the same way.
  fetchResourcePathWithName("branding_record_water_mark_path", orgId(), nullptr, std::move(completion));
}

void QVUserProfileModel::fetchbBrandingBinderCoverPathWithCompletionHandler(PathCompletion completion) {
  fetchResourcePathWithName("branding_binder_cover_path", orgId(), nullptr, std::move(completion));
}
