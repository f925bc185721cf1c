// The in-meeting commands: one family answered once through the command
// helper, three sent without waiting, and mute, invitation, lock, kick, the
// meeting log and the commenter question with rules of their own.
#include <utility>

#include "core/request/QVHandlerResult.h"
#include "model/bridge/QVModelWrapper.h"
#include "model/feed/QVComment.h"
#include "model/file/QVPage.h"
#include "model/meet/QVLiveSessionModel.h"
#include "model/meet/QVSessionRoster.h"

namespace {

// A null entity gives an empty id instead of a crash, so commands taking a page, roster or comment
// need no null check. kickRoster also uses the empty result to decide whether to name a roster at
// all.
std::string IdOf(const std::shared_ptr<QVEntryBase>& entity) { return entity ? entity->uuid() : std::string(); }

// Starting from an array value matters for an empty vector: it is sent as [] and not as null.
Json::Value ListOf(const std::vector<std::string>& texts) {
  Json::Value list(Json::arrayValue);
  for (const std::string& text : texts) list.append(text);
  return list;
}

}  // namespace

// The return value is true in every case and says nothing about success; the outcome reaches the
// caller only through the completion. A null page still sends the command, with an empty page_id.
bool QVLiveSessionModel::startPageSharing(const std::shared_ptr<QVPage>& page, Completion completion) {
  QVISDKRequest request = sessionRequest("START_PAGE_SHARING", true);
  request.addDataWithKey("page_id", IdOf(page));
  sendCommandRequest(std::move(request), std::move(completion));
  return true;
}

bool QVLiveSessionModel::stopPageSharingWithCompletionHandler(Completion completion) {
  sendCommandRequest(sessionRequest("STOP_PAGE_SHARING", true), std::move(completion));
  return true;
}

// The same request serves both ways of taking over: grabOnIdle travels as a plain boolean beside
// the roster id, and the core decides what to do with it.
bool QVLiveSessionModel::changePresenterToRoster(const std::shared_ptr<QVSessionRoster>& roster, bool grabOnIdle,
                                                 Completion completion) {
  QVISDKRequest request = sessionRequest("SET_PRESENTER", true);
  request.addDataWithKey("roster_id", IdOf(roster));
  request.addDataWithKey("GRAB_ON_IDLE", grabOnIdle);
  sendCommandRequest(std::move(request), std::move(completion));
  return true;
}

bool QVLiveSessionModel::changeHostToRoster(const std::shared_ptr<QVSessionRoster>& roster, Completion completion) {
  QVISDKRequest request = sessionRequest("SET_HOST", true);
  request.addDataWithKey("roster_id", IdOf(roster));
  sendCommandRequest(std::move(request), std::move(completion));
  return true;
}

void QVLiveSessionModel::switchToPage(const std::shared_ptr<QVPage>& page, Completion completion) {
  QVISDKRequest request = sessionRequest("SWITCH_PAGE", true);
  request.addDataWithKey("page_id", IdOf(page));
  sendCommandRequest(std::move(request), std::move(completion));
}

bool QVLiveSessionModel::updateAudioConfLeftStatusWithCompletionHandler(Completion completion) {
  sendCommandRequest(sessionRequest("LEAVE_AUDIO", true), std::move(completion));
  return true;
}

// Carries no roster list and, unlike updateAudioConfWithMutedStatusV2, makes no delegate call of
// its own when the answer arrives.
void QVLiveSessionModel::muteAllWithCompletionHandlerV2(Completion completion) {
  sendCommandRequest(sessionRequest("MUTE_ALL_V2", false), std::move(completion));
}

void QVLiveSessionModel::updateVideoConfJoinedStatusWithCompletionHandler(Completion completion,
                                                                          bool needBroadcastStatus) {
  QVISDKRequest request = sessionRequest("JOIN_VIDEO", true);
  request.addDataWithKey("broadcast", needBroadcastStatus);
  sendCommandRequest(std::move(request), std::move(completion));
}

void QVLiveSessionModel::updateVideoConfLeftStatusWithCompletionHandler(Completion completion) {
  sendCommandRequest(sessionRequest("LEAVE_VIDEO", true), std::move(completion));
}

void QVLiveSessionModel::setDesktopShareStatus(const std::shared_ptr<QVPage>& page, uint64_t status,
                                               Completion completion) {
  QVISDKRequest request = sessionRequest("SET_DESKTOP_SHARING_STATE", true);
  // Json::UInt64 is the JSON library's own 64-bit type and need not be the same type as uint64_t,
  // so the conversion is spelled out. The status number is passed on unchanged.
  request.addDataWithKey("state", Json::UInt64(status));
  request.addDataWithKey("page_id", IdOf(page));
  sendCommandRequest(std::move(request), std::move(completion));
}

// Asks the core to create a page and share it in one step, then turns the page id in the answer
// into a QVPage for the caller. The completion gets either an error with a null page or a page
// without an error.
void QVLiveSessionModel::createAndStartDesktopShareWithPageWidth(uint64_t width, uint64_t height,
                                                                 PageCompletion completion) {
  QVISDKRequest request = sessionRequest("CREATE_AND_START_DESKTOP_SHARING", true);
  // The size is sent as a pair or not at all: 800 by 600 adds both keys, while 800 by 0 adds
  // neither.
  if (width != 0 && height != 0) {
    request.addDataWithKey("DS_PAGE_WIDTH", Json::UInt64(width));
    request.addDataWithKey("DS_PAGE_HEIGHT", Json::UInt64(height));
  }
  // Copied out before sending because the answer may come later; the callback then holds its own
  // string and never touches the model, which may be gone by that time.
  const std::string objectId = this->objectId();
  sendCommandRequestWithData(std::move(request), [completion, objectId](const QVErrorOpt& error, const QVISDKResponsePtr& response) {
    if (!completion) return;
    if (error) return completion(error, nullptr);
    // A missing response, missing data and a missing page_id all collapse into an empty id here,
    // so the single check below covers the three cases.
    const std::shared_ptr<QVISDKResponseData> data = response ? response->data() : nullptr;
    const std::string pageId = data ? data->stringValueWithKey("page_id").value_or(std::string()) : std::string();
    // A share without its page cannot be shown: the caller hears so.
    if (pageId.empty()) return completion(QVError::errorWithCode(500, "no desktop share page"), nullptr);
    completion(std::nullopt, std::make_shared<QVPage>(pageId, objectId));
  });
}

void QVLiveSessionModel::setRecordingStatus(uint64_t status, Completion completion) {
  QVISDKRequest request = sessionRequest("SET_RECORDING_STATE", true);
  request.addDataWithKey("state", Json::UInt64(status));
  sendCommandRequest(std::move(request), std::move(completion));
}

// Sent as a board update that clears one flag, not as a command of its own.
void QVLiveSessionModel::switchMeetToNormalMeetWithCompletionHandler(Completion completion) {
  QVISDKRequest request = sessionRequest("UPDATE_BOARD", false);
  request.addDataWithKey("iscall", false);
  sendCommandRequest(std::move(request), std::move(completion));
}

// Mutes or unmutes the listed rosters, the user excepted. It returns false only when nothing was
// sent, and the completion has then been given the refusal. True means the request was handed over
// and the completion gets its answer. For a list of the user and R2, the core is sent ["R2"] and
// includesMyself stays true for the callback.
bool QVLiveSessionModel::updateAudioConfWithMutedStatusV2(bool muted, const QVEntityList<QVSessionRoster>& rosters,
                                                          Completion completion) {
  if (rosters.empty()) {
    refuse(completion, std::string("session rosters is empty"));
    return false;
  }
  bool includesMyself = false;
  Json::Value rosterIds(Json::arrayValue);
  for (const std::shared_ptr<QVSessionRoster>& roster : rosters) {
    if (!roster) continue;
    // The user's own entry is remembered but never sent. This test comes before the id check, so
    // the user counts as included even with an empty uuid. Null entries and other rosters without
    // a uuid are dropped silently.
    if (roster->isMyself()) {
      includesMyself = true;
    } else if (!roster->uuid().empty()) {
      rosterIds.append(roster->uuid());
    }
  }
  // Reached with a non-empty input too: a list holding only the user leaves no ids, so it is
  // refused and the delegate hears nothing.
  if (rosterIds.empty()) {
    refuse(completion, std::string("session rosters's uuid is empty"));
    return false;
  }
  QVISDKRequest request = sessionRequest(muted ? "MUTE_V2" : "UNMUTE_V2", false);
  request.addDataWithKey("roster_ids", rosterIds);
  // A weak reference keeps a pending request from prolonging the model's life.
  const std::weak_ptr<QVLiveSessionModel> weak = self();
  sendCommandRequestWithData(std::move(request), [weak, completion, muted, includesMyself](const QVErrorOpt& error,
                                                                          const QVISDKResponsePtr&) {
    // The completion runs first and does not depend on the model, so the caller hears the answer
    // even after the model is gone. The lock follows it, so a completion that drops the last
    // reference leaves nobody to notify.
    if (completion) completion(error);
    const std::shared_ptr<QVLiveSessionModel> model = weak.lock();
    const std::shared_ptr<QVLiveSessionModelDelegate> delegate = model ? model->sessionDelegate() : nullptr;
    // The delegate is null whenever the model is, so this check also covers the dereferences of
    // model below. The delegate is told only after success, and only if the user was in the list.
    if (error || !includesMyself || !delegate) return;
    if (muted) {
      delegate->liveSessionModelDidAudioMutedByHost(*model);
    } else {
      delegate->liveSessionModelDidAudioUnMutedByHost(*model);
    }
  });
  return true;
}

// Gathers every kind of invitee into one request. An absent list leaves its key out, while a
// present but empty list is sent as []. The binder model must exist when this is called, as it
// supplies the object id and the notification setting.
void QVLiveSessionModel::inviteToSessionWithEmails(const std::optional<std::vector<std::string>>& emails,
                                                   const std::optional<std::vector<std::string>>& userIds,
                                                   const std::optional<std::vector<std::string>>& teamGroupIds,
                                                   const std::optional<std::vector<std::string>>& uniqueIds,
                                                   const std::map<std::string, std::vector<std::string>>& orgUniqueIds,
                                                   const std::optional<std::string>& /*message*/, bool silent,
                                                   bool emailOff, Completion completion) {
  QVISDKRequest request = sessionRequest("MEET_INVITE_IN_MEET", false);
  // The invitation is addressed to the binder, so the object id is set explicitly here.
  request.setObjectId(binderModelImp()->binderId());
  if (emails) request.addDataWithKey("emails", ListOf(*emails));
  if (userIds) request.addDataWithKey("user_ids", ListOf(*userIds));
  if (uniqueIds) request.addDataWithKey("unique_ids", ListOf(*uniqueIds));
  if (teamGroupIds) request.addDataWithKey("team_ids", ListOf(*teamGroupIds));
  request.addDataWithKey("is_meet", true);
  // email_off is written whether true or false, whereas silent appears only when true; its absence
  // stands for false.
  request.addOptionWithKey("email_off", emailOff);
  if (silent) request.addOptionWithKey("silent", true);
  // This depends on the binder's notification setting and not on the silent argument, so either
  // can apply without the other.
  if (binderModelImp()->sendNotificationOff()) request.setSilient(true);
  // One entry per organisation, in the key order of the map. The key is sent even without
  // organisations, as an empty array.
  Json::Value crossOrg(Json::arrayValue);
  for (const auto& [orgId, ids] : orgUniqueIds) {
    Json::Value entry(Json::objectValue);
    entry["org_id"] = orgId;
    entry["unique_ids"] = ListOf(ids);
    crossOrg.append(entry);
  }
  request.addDataWithKey("cross_org_unique_ids", crossOrg);
  sendCommandRequest(std::move(request), std::move(completion));
}

// Hands the request over without a callback and reports only whether the core turned it down. Any
// result other than QV_RESULT_FAILED counts as sent.
bool QVLiveSessionModel::sendWithoutWaiting(const QVISDKRequest& request) {
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  if (!wrapper) return false;
  std::string ignored;
  // Text the core returns at once goes into a local string that nobody reads, so an error
  // described there does not change the result.
  return wrapper->sendRequest(request.serializeAsString().value_or(std::string()), request.requestId(), &ignored,
                              nullptr) != QV_RESULT_FAILED;
}

bool QVLiveSessionModel::setVideoStatus(const std::shared_ptr<QVPage>& page, uint64_t status, uint64_t timestamp) {
  QVISDKRequest request = sessionRequest("VIDEO_UPDATE_STATUS", true);
  request.addDataWithKey("page_id", IdOf(page));
  request.addDataWithKey("state", Json::UInt64(status));
  request.addDataWithKey("timestamp", Json::UInt64(timestamp));
  return sendWithoutWaiting(request);
}

bool QVLiveSessionModel::clearLaserPointer(const std::shared_ptr<QVPage>& page) {
  QVISDKRequest request = sessionRequest("CLEAR_LASER_POINTER", true);
  request.addDataWithKey("page_id", IdOf(page));
  return sendWithoutWaiting(request);
}

// The position is passed on as given, in unsigned numbers, so a negative coordinate must be dealt
// with before the call.
bool QVLiveSessionModel::moveLaserPointer(const std::shared_ptr<QVPage>& page, uint64_t x, uint64_t y) {
  QVISDKRequest request = sessionRequest("MOVE_LASER_POINTER", true);
  request.addDataWithKey("page_id", IdOf(page));
  request.addDataWithKey("px", Json::UInt64(x));
  request.addDataWithKey("py", Json::UInt64(y));
  return sendWithoutWaiting(request);
}

// The flag selects the command type and is not sent as data: true sends MEET_LOCK, false
// MEET_UNLOCK.
void QVLiveSessionModel::setLockFlag(bool lock, Completion completion) {
  QVISDKRequest request = sessionRequest(lock ? "MEET_LOCK" : "MEET_UNLOCK", false);
  sendCommandRequest(std::move(request), std::move(completion));
}

// A null roster or one with an empty id still sends the command, but without the roster_id key.
// The presenter and host commands differ here: they send the key with an empty value.
void QVLiveSessionModel::kickRoster(const std::shared_ptr<QVSessionRoster>& roster, Completion completion) {
  QVISDKRequest request = sessionRequest("REMOVE_ROSTER", false);
  if (!IdOf(roster).empty()) request.addDataWithKey("roster_id", IdOf(roster));
  sendCommandRequest(std::move(request), std::move(completion));
}

void QVLiveSessionModel::postMeetLog(const std::optional<std::string>& log,
                                     const std::optional<std::string>& platformDescription) {
  // Both texts are required; with either one missing nothing is sent and the caller is not told.
  if (!log || !platformDescription) return;
  QVISDKRequest request = sessionRequest("POST_LOG", false);
  Json::Value line(Json::objectValue);
  line["message"] = *log;
  line["platform"] = *platformDescription;
  // The log key holds an array of lines, so the single line is wrapped in one.
  Json::Value lines(Json::arrayValue);
  lines.append(line);
  request.addDataWithKey("log", lines);
  sendWithoutWaiting(request);
}

// Answers directly, so it needs the core to fill in the text before sendRequest returns; no
// callback is passed that could take a later answer. Null covers a missing wrapper, an unreadable
// or failed answer and an answer without a roster_id.
std::shared_ptr<QVSessionRoster> QVLiveSessionModel::commenterForComment(const std::shared_ptr<QVComment>& comment) {
  QVISDKRequest request = sessionRequest("GET_COMMENT_ROSTER", true);
  request.addDataWithKey("comment_id", IdOf(comment));
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  if (!wrapper) return nullptr;
  std::string text;
  // The result of sendRequest is not looked at: the code inside the parsed answer decides.
  wrapper->sendRequest(request.serializeAsString().value_or(std::string()), request.requestId(), &text, nullptr);
  const QVISDKResponsePtr answer = QVISDKResponse::parsed(text);
  if (!answer || answer->code() != QVISDKResponse::kCodeSuccess) return nullptr;
  const std::shared_ptr<QVISDKResponseData> data = answer->data();
  const std::string rosterId = data ? data->stringValueWithKey("roster_id").value_or(std::string()) : std::string();
  if (rosterId.empty()) return nullptr;
  // The iterators are compared across separate calls, so allSessionRostersMap() has to hand out
  // the same map each time and not a copy.
  const auto found = allSessionRostersMap().find(rosterId);
  // A roster the session already holds is returned as that same object; only an unknown id goes to
  // rosterWithId.
  return found != allSessionRostersMap().end() ? found->second : rosterWithId(rosterId);
}
