// The operations on one binder as a whole. Each goes out as a command that
// ends with exactly one call of its completion.
#include <utility>

#include "model/binder/QVBinder.h"
#include "model/bridge/QVModelWrapper.h"
#include "model/bridge/QVRequestCopies.h"
#include "model/common/QVLog.h"
#include "model/member/QVTeam.h"
#include "model/records/QVString.h"

// Builds the common frame of the commands below, with a new request id for each call. The commands
// are addressed in two ways: objectId() with uuid() as the item, or an id of the binder itself
// with an empty item id. The two are not interchangeable, so keep the form that a command already
// uses.
QVISDKRequest QVBinder::request(const std::string& type, const std::string& objectId, const std::string& itemId) const {
  QVISDKRequest request;
  request.setRequestType(type);
  request.setRequestId(QVString::GUID());
  request.setObjectId(objectId);
  request.setItemId(itemId);
  return request;
}

// Marks the request silent when notifications are switched off for this binder. The switch is
// looked up by binderId() and not by the objectId argument, and without a shared wrapper the
// request stays an ordinary one.
QVISDKRequest QVBinder::silentRequest(const std::string& type, const std::string& objectId) {
  QVISDKRequest silent = request(type, objectId, std::string());
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  if (wrapper && wrapper->isSendNotificationOffWithBoardId(binderId())) silent.setSilient(true);
  return silent;
}

// Entries that are null, are not a QVTeam or have an empty team id are left out, so the result can
// be shorter than the input or empty. Two teams and a user, for example, give two ids.
std::vector<std::string> QVBinder::teamIdsOf(const std::vector<std::shared_ptr<QVEntryBase>>& entries) {
  std::vector<std::string> teamIds;
  for (const std::shared_ptr<QVEntryBase>& entry : entries) {
    const auto team = std::dynamic_pointer_cast<QVTeam>(entry);
    const std::string id = team ? team->teamId() : std::string();
    if (!id.empty()) teamIds.push_back(id);
  }
  return teamIds;
}

// Setting and clearing are separate commands, so the flag picks the request type and is not sent
// as data.
void QVBinder::updateFavorite(bool favorite, Completion completion) {
  sendCommandRequest(request(favorite ? "FAVORITE_BOARD" : "UNFAVORITE_BOARD", objectId(), uuid()),
                     std::move(completion));
}

void QVBinder::toggleReceiveNotification(bool mute, Completion completion) {
  sendCommandRequest(request(mute ? "MUTE_BOARD" : "UNMUTE_BOARD", objectId(), uuid()), std::move(completion));
}

// Here uuid() travels in the data as userboard_id and the item id stays empty, unlike the favorite
// and mute commands.
void QVBinder::clearUnReadMessagesWithCompletionHandler(Completion completion) {
  QVISDKRequest clear = request("USER_CLEAR_USERBOARD_UNREAD_BADGE", objectId(), std::string());
  clear.addDataWithKey("userboard_id", uuid());
  sendCommandRequest(std::move(clear), std::move(completion));
}

void QVBinder::renameBinderWithName(const std::optional<std::string>& name, Completion completion) {
  QVMODEL_LOG_INFO("rename binder %s", uuid().c_str());
  // Just a missing name is refused; an empty string counts as a name and is sent.
  if (!name) return refuse(completion);
  QVISDKRequest rename = request("UPDATE_BOARD", binderId(), std::string());
  rename.addDataWithKey("name", *name);
  sendCommandRequest(std::move(rename), std::move(completion));
}

void QVBinder::updateBinderNotificationLevel(uint64_t level, Completion completion) {
  QVISDKRequest update = request("UPDATE_NOTIFICATION_LEVEL", objectId(), uuid());
  // The level goes out as given, with no range check. The cast names jsoncpp's own 64-bit type,
  // which avoids an ambiguous conversion where uint64_t is a different type.
  update.addDataWithKey("push_notification_level", Json::Value(static_cast<Json::UInt64>(level)));
  sendCommandRequest(std::move(update), std::move(completion));
}

// Sends a command that the caller has already written as JSON, under the caller's own request id
// and not a new one. Text that yields no JSON value is replaced by an empty object.
void QVBinder::updateBinderRequest(const std::string& text, const std::string& requestId, Completion completion) {
  QVISDKRequest command;
  command.setContent(QVString::jsonObj(text).value_or(Json::Value(Json::objectValue)));
  command.setRequestId(requestId);
  sendCommandRequest(std::move(command), std::move(completion));
}

// With avoidDuplicate the command is the one that creates or updates a tag, otherwise the one that
// just creates. The tags are addressed through interBinderId(), not binderId() as in a rename.
void QVBinder::setTags(const std::map<std::string, std::string>& tags, bool avoidDuplicate, Completion completion) {
  QVMODEL_LOG_INFO("set %zu tags of binder %s", tags.size(), uuid().c_str());
  QVISDKRequest update =
      request(avoidDuplicate ? "BOARD_CREATE_OR_UPDATE_TAG" : "BOARD_CREATE_TAG", interBinderId(), std::string());
  Json::Value list(Json::arrayValue);
  for (const auto& [key, value] : tags) {
    // A tag needs both a key and a value: {"a":"1","b":""} sends the tag "a" alone. If none is
    // left, the command still goes out with an empty array, so the completion is still answered.
    if (key.empty() || value.empty()) continue;
    Json::Value tag;
    tag["key"] = key;
    tag["value"] = value;
    list.append(tag);
  }
  update.addDataWithKey("tags", list);
  // Whichever final answer comes first, at once or later, completes.
  sendCommandRequest(std::move(update), std::move(completion));
}

void QVBinder::fetchCoverPathWithCompletionHandler(PathCompletion completion) {
  const std::string path = coverPath();
  // A path that is already known is handed over at once, before this method returns, so callers
  // must be ready for a completion that runs inside the call. Without a completion the fetch is
  // started even if the path is known.
  if (completion && !path.empty()) return completion(std::nullopt, path);
  fetchResourcePathWithName("cover_path", nullptr, std::move(completion));
}

void QVBinder::uploadFileWithPath(const std::optional<std::string>& path, const std::optional<std::string>& name,
                                  ProgressHandler progress, Completion completion) {
  const std::string fileName = name.value_or(std::string());
  // Refused before anything is copied, so a refusal leaves no copy behind.
  if (fileName.empty() || !path || path->empty()) return refuse(completion);
  // The request carries the path of a copy, not the caller's path. The copies object is then given
  // up to the wrapped completion, which ties the copy to the end of the upload and not to this
  // scope.
  QVRequestCopies copies;
  const std::string copied = copies.copyOf(*path);
  QVISDKRequest upload = request("COMMON_UPLOAD_FILE_TO_BOARD", std::string(), std::string());
  upload.addDataWithKey("file_path", copied);
  upload.addDataWithKey("file_name", fileName);
  upload.addDataWithKey("board_id", binderId());
  // A failure ends the upload like a success does.
  sendCommandRequestWithData(
      std::move(upload),
      [completion = std::move(copies).removingAtEnd(std::move(completion))](const QVErrorOpt& error,
                                                                            const QVISDKResponsePtr&) {
        if (completion) completion(error);
      },
      [progress = std::move(progress)](const QVISDKResponseData& data) {
        // The handler gets the bytes done first and the total second.
        if (progress) progress(data.unit64ValueWithKey("bytes"), data.unit64ValueWithKey("total_bytes"));
      });
}

void QVBinder::inviteToBinderWithEmails(const std::optional<std::vector<std::string>>& emails,
                                        const std::optional<std::vector<std::string>>& uniqueIds,
                                        const std::optional<std::vector<std::string>>& userIds,
                                        const std::vector<std::shared_ptr<QVEntryBase>>& teams, uint64_t accessType,
                                        const std::optional<std::string>& message, bool emailNotification,
                                        bool directly, Completion completion) {
  // Checked before the request is built, so any other access type ends in an error with nothing
  // sent.
  if (accessType != kAccessTypeRead && accessType != kAccessTypeReadWrite) {
    return refuse(completion, "access should be read or write!");
  }
  QVISDKRequest invite = silentRequest("BOARD_INVITE", binderId());
  invite.addDataWithKey("access_type", Json::Value(static_cast<Json::UInt64>(accessType)));
  // A missing list leaves its key out, while a list that is present but empty still adds it. Teams
  // differ: their key is added when at least one team id was found.
  if (emails) invite.addDataWithKey("emails", QVStringList(*emails));
  if (uniqueIds) invite.addDataWithKey("unique_ids", QVStringList(*uniqueIds));
  if (userIds) invite.addDataWithKey("user_ids", QVStringList(*userIds));
  invite.addOptionWithKey("invite_directly", directly);
  const std::vector<std::string> teamIds = teamIdsOf(teams);
  if (!teamIds.empty()) invite.addDataWithKey("team_ids", QVStringList(teamIds));
  if (message) invite.addDataWithKey("message", *message);
  // The core reads the flag among the options, and true there suppresses the
  // mail.
  invite.addOptionWithKey("email_off", !emailNotification);
  sendCommandRequest(std::move(invite), std::move(completion));
}

// The same invitation without unique ids. Mind the last two flags: this overload takes
// inviteDirectly before emailNotification, the longer one takes them the other way round. Both are
// bool, so a mix-up compiles without complaint.
void QVBinder::inviteToBinderWithEmails(const std::optional<std::vector<std::string>>& emails,
                                        const std::optional<std::vector<std::string>>& userIds,
                                        const std::vector<std::shared_ptr<QVEntryBase>>& teams, uint64_t accessType,
                                        const std::optional<std::string>& message, bool inviteDirectly,
                                        bool emailNotification, Completion completion) {
  inviteToBinderWithEmails(emails, std::nullopt, userIds, teams, accessType, message, emailNotification,
                           inviteDirectly, std::move(completion));
}

// Fixes the direct flag to true and passes no teams, so team_ids is never sent from here.
void QVBinder::inviteToBinderDirectlyWithEmails(const std::optional<std::vector<std::string>>& emails,
                                                const std::optional<std::vector<std::string>>& uniqueIds,
                                                const std::optional<std::vector<std::string>>& userIds,
                                                uint64_t accessType, const std::optional<std::string>& message,
                                                bool emailNotification, Completion completion) {
  inviteToBinderWithEmails(emails, uniqueIds, userIds, {}, accessType, message, emailNotification, true,
                           std::move(completion));
}
