// The profile model's changes of the user's own profile and tags. Each ends
// in exactly one completion through the command helper: an immediate final
// answer completes at once, pending answers wait for the final one.
#include <utility>
#include <vector>

#include "model/binder/QVTag.h"
#include "model/bridge/QVModelWrapper.h"
#include "model/bridge/QVRequestCopies.h"
#include "model/common/QVLog.h"
#include "model/user/QVUserProfileModel.h"

// Common path of the changes made of optional texts. An absent value leaves its member out, while
// a present but empty one is sent as an empty text: first name "Ada" with the other two absent
// gives {"first_name":"Ada"}. The members point at the callers' optionals, which are read before
// this method returns and so need to live no longer than the call.
void QVUserProfileModel::sendUpdate(
    const std::string& type, std::initializer_list<std::pair<const char*, const std::optional<std::string>*>> members,
    Completion completion) {
  Json::Value data(Json::objectValue);
  for (const auto& [key, value] : members) {
    if (*value) data[key] = **value;
  }
  sendCommandRequest(makeRequest(type, objectId(), data), std::move(completion));
}

void QVUserProfileModel::clearUserProfilePictureWithCompletion(Completion completion) {
  // An empty member list leaves data without members, so the request is sent without data.
  sendUpdate("UPDATE_ME_CLEAR_THUMBNAIL", {}, std::move(completion));
}

void QVUserProfileModel::updateUserProfilePicture(const std::optional<std::string>& picture,
                                                  const std::optional<std::string>& picture2x,
                                                  const std::optional<std::string>& picture4x, Completion completion) {
  Json::Value data(Json::objectValue);
  // Only copies the model made are removed, never the caller's files.
  QVRequestCopies copies;
  for (const auto& [key, given] : {std::pair{"thumbnail_path", &picture}, std::pair{"thumbnail2x_path", &picture2x},
                                   std::pair{"thumbnail4x_path", &picture4x}}) {
    // A given path that can't be copied, such as "/nowhere/a.png", is sent as it stands; an absent
    // picture leaves its member out.
    const std::optional<std::string> sent = copies.copyOf(*given);
    if (sent) data[key] = *sent;
  }
  // The copies move into the completion, so they last until the command has its final answer. Were
  // they removed when this method returns, a pending command could find the files gone.
  sendCommandRequest(makeRequest("UPDATE_ME_UPDATE_THUMBNAIL", objectId(), data),
                     std::move(copies).removingAtEnd(std::move(completion)));
}

void QVUserProfileModel::updateUserProfileWithFirstName(const std::optional<std::string>& firstName,
                                                        const std::optional<std::string>& lastName,
                                                        const std::optional<std::string>& name, Completion completion) {
  // The full name is sent as given and is not put together from the other two, so a caller that
  // changes one of them decides about the full name too.
  sendUpdate("UPDATE_ME", {{"first_name", &firstName}, {"last_name", &lastName}, {"name", &name}},
             std::move(completion));
}

void QVUserProfileModel::updateUserProfileWithPhoneNumber(const std::optional<std::string>& phoneNumber,
                                                          Completion completion) {
  sendUpdate("UPDATE_ME", {{"phone_number", &phoneNumber}}, std::move(completion));
}

void QVUserProfileModel::updateUserProfileWithWorkPhoneNumber(const std::optional<std::string>& phoneNumber,
                                                              Completion completion) {
  sendUpdate("UPDATE_ME", {{"work_phone_number", &phoneNumber}}, std::move(completion));
}

void QVUserProfileModel::updateUserProfileWithEmail(const std::optional<std::string>& email, Completion completion) {
  sendUpdate("UPDATE_ME_EMAIL", {{"email", &email}}, std::move(completion));
}

void QVUserProfileModel::updateUserProfileWithTitle(const std::optional<std::string>& title, Completion completion) {
  sendUpdate("UPDATE_ME", {{"title", &title}}, std::move(completion));
}

void QVUserProfileModel::updateUserAlias(const std::string& alias, Completion completion) {
  // An empty alias is turned into an absent one, because sendUpdate would otherwise send the
  // member with an empty text. The request itself still goes out, without data.
  const std::optional<std::string> sent = alias.empty() ? std::nullopt : std::optional<std::string>(alias);
  sendUpdate("UPDATE_GROUP_MEMBER_ALIAS", {{"alias", &sent}}, std::move(completion));
}

void QVUserProfileModel::changePassword(const std::string& oldPassword, const std::string& newPassword,
                                        Completion completion) {
  if (oldPassword.empty() || newPassword.empty()) return refuse(completion, "password can't be nil");
  // sendUpdate takes pointers to optionals, so the texts need named copies that last until it
  // returns.
  const std::optional<std::string> oldSent = oldPassword;
  const std::optional<std::string> newSent = newPassword;
  sendUpdate("CHANGE_PASSWORD", {{"old_password", &oldSent}, {"new_password", &newSent}}, std::move(completion));
}

void QVUserProfileModel::resendVerifyEmailWithCompletionHandler(Completion completion) {
  QVMODEL_LOG_INFO("resend verification e-mail");
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  // Sent for an online user alone; without a wrapper or in another state the completion is refused
  // at once.
  if (!wrapper || wrapper->currentUserState() != QVModelWrapper::kUserStateOnline) return refuse(completion);
  sendUpdate("RESEND_VERIFY_EMAIL", {}, std::move(completion));
}

void QVUserProfileModel::deleteUserSignatureWithCompletion(Completion completion) {
  sendUpdate("UPDATE_ME_CLEAR_SIGNATURE", {}, std::move(completion));
}

void QVUserProfileModel::deleteUserSignatureABWithCompletion(Completion completion) {
  sendUpdate("UPDATE_ME_CLEAR_INITIALS", {}, std::move(completion));
}

void QVUserProfileModel::deleteUserSignature_old_interface_WithCompletion(Completion completion) {
  // Another request type than the one in deleteUserSignatureWithCompletion.
  // setUserSignatureWithImage uses this one before it sends a new image.
  sendUpdate("USER_DELETE_SINGATURE", {}, std::move(completion));
}

void QVUserProfileModel::createTagsWithKey(const std::string& key, const std::string& value, Completion completion) {
  QVMODEL_LOG_INFO("create tag");
  if (key.empty() || value.empty()) return refuse(completion);
  Json::Value tag(Json::objectValue);
  tag["key"] = key;
  tag["value"] = value;
  Json::Value data(Json::objectValue);
  // The core gets a list even for a single tag. Appending to the missing member turns it into an
  // array, so "colour" and "red" give {"tags":[{"key":"colour","value":"red"}]}.
  data["tags"].append(tag);
  sendCommandRequest(makeRequest("USER_CREATE_TAG", wrapperUserId(), data), std::move(completion));
}

void QVUserProfileModel::updateTag(const std::shared_ptr<QVTag>& tag, const std::string& value, Completion completion) {
  QVMODEL_LOG_INFO("update tag");
  if (!tag || value.empty()) return refuse(completion);
  Json::Value data(Json::objectValue);
  // The key comes from the tag itself, so an update changes the value and can't rename the tag.
  // The tag is named by the item id set below.
  data["key"] = tag->key();
  data["value"] = value;
  QVISDKRequest request = makeRequest("USER_UPDATE_TAG", wrapperUserId(), data);
  request.setItemId(tag->uuid());
  sendCommandRequest(std::move(request), std::move(completion));
}

void QVUserProfileModel::deleteTag(const std::shared_ptr<QVTag>& tag, Completion completion) {
  QVMODEL_LOG_INFO("delete tag");
  if (!tag) return refuse(completion);
  Json::Value data(Json::objectValue);
  // Here the tag is named inside the data, and not by the item id as in updateTag.
  data["usertag_id"] = tag->uuid();
  sendCommandRequest(makeRequest("USER_DELETE_TAG", wrapperUserId(), data), std::move(completion));
}
