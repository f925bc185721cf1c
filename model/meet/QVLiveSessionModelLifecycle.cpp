// Moving the user into and out of a meeting: start, scheduled start, join,
// leave and end, each answered once with its final answer; start and join
// load the meeting binder before they report success. A failed end is sent
// once more when the user is back online.
#include <chrono>
#include <utility>

#include "model/binder/QVMeetBinder.h"
#include "model/bridge/QVModelWrapper.h"
#include "model/common/QVLog.h"
#include "model/common/QVNotificationCenter.h"
#include "model/meet/QVLiveSessionModel.h"
#include "platform/MainLoop.h"

// The caller's completion of a start or join: it runs at most once, whichever
// path reaches it first.
struct QVLiveSessionModel::HeldCompletion {
  explicit HeldCompletion(Completion held) : completion(std::move(held)) {}
  void run(const QVErrorOpt& error) {
    // Emptied before the call, so a completion that leads back here finds nothing to run, and what
    // it captured is released when this returns. A null completion passes through quietly.
    const Completion taken = std::exchange(completion, nullptr);
    if (taken) taken(error);
  }
  Completion completion;
};

void QVLiveSessionModel::sendLifecycle(QVISDKRequest request,
                                       std::function<void(const QVErrorOpt&, const QVISDKResponsePtr&)> answer) {
  // The type is read before the send, as the request is moved from there.
  QVMODEL_LOG_INFO("send %s", request.requestType().c_str());
  sendCommandRequestWithData(std::move(request), std::move(answer));
}

void QVLiveSessionModel::failStart(const std::shared_ptr<HeldCompletion>& held, const QVError& error) {
  // The flags are cleared before the completion runs, so a caller that looks at the model from its
  // completion sees no meeting.
  meetInProgress_ = false;
  setMeetStarted(false);
  held->run(error);
}

// The common path for the answers to a start, a scheduled start and a join. newImplementation is
// false for the scheduled start, which made its binder model before its first load; join is true
// for a join alone and lets loadMeetingBinder report a held end.
void QVLiveSessionModel::handleStartAnswer(const std::shared_ptr<HeldCompletion>& held, const QVErrorOpt& error,
                                           const QVISDKResponsePtr& response, bool newImplementation, bool join) {
  if (error) return failStart(held, *error);
  const std::shared_ptr<QVISDKResponseData> data = response ? response->data() : nullptr;
  // A missing response, missing data and a missing board_id all come to an empty id and take the
  // same failure below.
  const std::string boardId = data ? data->stringValueWithKey("board_id").value_or(std::string()) : std::string();
  if (boardId.empty()) {
    // A meeting nobody can open: the caller must not wait for it.
    QVMODEL_LOG_FAILED("the meeting's answer names no binder");
    return failStart(held, QVError::errorWithCode(500, "no meeting binder"));
  }
  setObjectId(boardId);
  if (newImplementation) setBinderModelImp(QVBinderModelImp::sharedModelWithBinderModel(self(), delegate()));
  loadMeetingBinder(held, boardId, join);
}

void QVLiveSessionModel::loadMeetingBinder(const std::shared_ptr<HeldCompletion>& held, const std::string& binderId,
                                           bool join) {
  const std::weak_ptr<QVLiveSessionModel> weak = self();
  binderModelImp()->loadModelWithBinderId(binderId, [weak, held, binderId, join](const QVErrorOpt& error, int state) {
    const std::shared_ptr<QVLiveSessionModel> model = weak.lock();
    if (!model) return;
    if (error) return model->failStart(held, *error);
    // Other states are passed over without an answer: held stays unspent until one of these two,
    // or an error, comes.
    if (state != QVISDKResponseData::kBinderStateUpToDate && state != QVISDKResponseData::kBinderStateMeetUpToDate) {
      return;
    }
    // The order matters: the flags first, so that the completion finds a running meeting; then the
    // completion; then a held end, so that a joiner hears of success before the end; the
    // notification last. With meetInProgress_ set, an end that comes from now on goes straight to
    // the delegate.
    model->meetInProgress_ = true;
    model->setMeetStarted(true);
    held->run(std::nullopt);
    if (join && model->hasHoldMeetEndCallback_) {
      // Reported once: a later join of the same model starts afresh.
      model->hasHoldMeetEndCallback_ = false;
      if (const auto delegate = model->sessionDelegate()) delegate->liveSessionModelDidEnd(*model, std::nullopt);
    }
    QVNotificationCenter::defaultCenter().postNotification(kMeetDidStartNotification, binderId);
  });
}

void QVLiveSessionModel::startLiveShareWithTopic(const std::optional<std::string>& topic,
                                                 const std::optional<std::string>& originalBinderId, bool flexible,
                                                 bool needsUCCallTag, bool needsServerCallFlag,
                                                 const std::string& meetSessionKey, bool autoRecord,
                                                 Completion completion) {
  QVISDKRequest request = sessionRequest("START_MEET", false);
  if (topic) request.addDataWithKey("topic", *topic);
  if (originalBinderId) request.addDataWithKey("original_board_id", *originalBinderId);
  // is_flexible and auto_recording are sent whether true or false; the optional keys around them
  // are left out when not given.
  request.addDataWithKey("is_flexible", flexible);
  request.addDataWithKey("auto_recording", autoRecord);
  if (!meetSessionKey.empty()) request.addDataWithKey("meet_key", meetSessionKey);
  if (needsUCCallTag) {
    Json::Value tag(Json::objectValue);
    tag["key"] = kCallFlagTag;
    tag["value"] = true;
    Json::Value tags(Json::arrayValue);
    tags.append(tag);
    request.addDataWithKey("tags", tags);
  }
  if (needsServerCallFlag) request.addDataWithKey("iscall", true);
  if (needsUCCallTag || needsServerCallFlag) request.addOptionWithKey("silent", true);
  const auto held = std::make_shared<HeldCompletion>(std::move(completion));
  const std::weak_ptr<QVLiveSessionModel> weak = self();
  sendLifecycle(std::move(request), [weak, held](const QVErrorOpt& error, const QVISDKResponsePtr& response) {
    if (const auto model = weak.lock()) model->handleStartAnswer(held, error, response, true, false);
  });
}

void QVLiveSessionModel::startScheduledLiveShare(const std::shared_ptr<QVMeetBinder>& meet, Completion completion) {
  if (!meet) return refuse(completion);
  const std::string meetId = meet->binderId();
  // No answer has named a binder yet, so the meeting's own id is used for the first load.
  // handleStartAnswer later sets the id from the answer's board_id.
  setObjectId(meetId);
  setBinderModelImp(QVBinderModelImp::sharedModelWithBinderModel(self(), delegate()));
  const auto held = std::make_shared<HeldCompletion>(std::move(completion));
  const std::weak_ptr<QVLiveSessionModel> weak = self();
  // The callback holds meet itself, as its keys are read when the load has answered.
  binderModelImp()->loadModelWithBinderId(meetId, [weak, held, meet, meetId](const QVErrorOpt& error, int state) {
    const std::shared_ptr<QVLiveSessionModel> model = weak.lock();
    if (!model) return;
    if (error) return held->run(error);
    // A meeting binder loads as up to date or as a meeting up to date.
    if (state != QVISDKResponseData::kBinderStateUpToDate && state != QVISDKResponseData::kBinderStateMeetUpToDate) {
      return;
    }
    // Read from the loaded binder, so this comes before the unsubscribe. The answer to START_MEET
    // leads to a second load, of the binder it names.
    const uint64_t recording = model->binderModelImp()->meetAutoRecordingState();
    model->binderModelImp()->unsubscribeBoardWithId(meetId);
    QVISDKRequest request = model->sessionRequest("START_MEET", false);
    const std::string original = meet->meetFeedGenerateBinderID();
    if (!original.empty()) request.addDataWithKey("original_board_id", original);
    // Cleared once read, so that a further start of the same meet sends no original_board_id.
    meet->setMeetFeedGenerateBinderID(std::string());
    const std::string key = meet->meetSessionKey().value_or(std::string());
    if (!key.empty()) request.addDataWithKey("meet_key", key);
    // The key goes out for a state of 0 and is left out otherwise, unlike the plain start and the
    // join, which send it either way.
    if (recording == 0) request.addDataWithKey("auto_recording", true);
    model->sendLifecycle(std::move(request), [weak, held](const QVErrorOpt& answerError,
                                                          const QVISDKResponsePtr& response) {
      if (const auto again = weak.lock()) again->handleStartAnswer(held, answerError, response, false, false);
    });
  });
}

void QVLiveSessionModel::joinLiveShareWithMeetKey(const std::optional<std::string>& meetKey, bool autoRecord,
                                                  const std::optional<std::string>& userName, Completion completion) {
  // A missing key is refused without a request; an empty one does not count as missing and is sent
  // as it is.
  if (!meetKey) {
    meetInProgress_ = false;
    setMeetStarted(false);
    return refuse(completion);
  }
  QVISDKRequest request = sessionRequest("JOIN_MEET", false);
  request.addDataWithKey("meet_key", *meetKey);
  if (userName) request.addDataWithKey("my_roster_name", *userName);
  request.addDataWithKey("auto_recording", autoRecord);
  const auto held = std::make_shared<HeldCompletion>(std::move(completion));
  const std::weak_ptr<QVLiveSessionModel> weak = self();
  sendLifecycle(std::move(request), [weak, held](const QVErrorOpt& error, const QVISDKResponsePtr& response) {
    if (const auto model = weak.lock()) model->handleStartAnswer(held, error, response, true, true);
  });
}

void QVLiveSessionModel::leaveLiveShareWithCompletionHandler(Completion completion) {
  // Leave and end exclude each other through their two flags: a leave is refused once an end has
  // been sent, and the reverse. A final failure clears the flag again, while success leaves it
  // set. A model without a binder id has nothing to leave.
  if (binderId().empty() || hasSendEndMeetRequest_) return refuse(completion);
  QVISDKRequest request = sessionRequest("LEAVE_MEET", false);
  request.addDataWithKey("meet_key", sessionKey());
  // Set before the send, since the answer can arrive inside that call. Set afterwards, the flag
  // would stay true after such a failure and go on blocking the end.
  hasSendLeaveMeetRequest_ = true;
  const std::weak_ptr<QVLiveSessionModel> weak = self();
  sendLifecycle(std::move(request), [weak, completion](const QVErrorOpt& error, const QVISDKResponsePtr&) {
    const std::shared_ptr<QVLiveSessionModel> model = weak.lock();
    if (!model) return;
    if (error) {
      // The user is still in the meeting and may end it.
      model->hasSendLeaveMeetRequest_ = false;
      if (completion) completion(error);
      return;
    }
    model->meetInProgress_ = false;
    model->setMeetStarted(false);
    if (completion) completion(std::nullopt);
    QVNotificationCenter::defaultCenter().postNotification(kMeetDidEndOrLeaveNotification, model->objectId());
  });
}

void QVLiveSessionModel::endLiveShareWithCompletionHandler(Completion completion) {
  // The check belongs to the caller's entry; the retry in endAnswered goes through sendEnd and
  // does not pass it again.
  if (hasSendLeaveMeetRequest_) return refuse(completion);
  sendEnd(std::move(completion));
}

void QVLiveSessionModel::sendEnd(Completion completion) {
  QVISDKRequest request = sessionRequest("END_MEET", false);
  request.addDataWithKey("meet_key", sessionKey());
  hasSendEndMeetRequest_ = true;
  const std::weak_ptr<QVLiveSessionModel> weak = self();
  sendLifecycle(std::move(request), [weak, completion](const QVErrorOpt& error, const QVISDKResponsePtr&) {
    if (const auto model = weak.lock()) model->endAnswered(error, completion);
  });
}

// The count limits one end to two requests. A first failure finds 0, sets 1 and sends again if the
// user is online; a second finds 1, resets it to 0 and hands over the second answer's error. If
// the wait finishes offline, the first failure is final. The completion travels along with the
// retry, so the caller hears the outcome once.
void QVLiveSessionModel::endAnswered(const QVErrorOpt& error, const Completion& completion) {
  if (!error) {
    tryToSendEndMeetRequestCount_ = 0;
    meetInProgress_ = false;
    setMeetStarted(false);
    if (completion) completion(std::nullopt);
    QVNotificationCenter::defaultCenter().postNotification(kMeetDidEndOrLeaveNotification, objectId());
    return;
  }
  const std::weak_ptr<QVLiveSessionModel> weak = self();
  waitForOnline(0, [weak, error, completion](bool online) {
    const std::shared_ptr<QVLiveSessionModel> model = weak.lock();
    if (!model) return;
    if (online && model->tryToSendEndMeetRequestCount_ == 0) {
      model->tryToSendEndMeetRequestCount_ = 1;
      return model->sendEnd(completion);
    }
    // The end failed for good: the next end tries again, and the user may leave.
    model->tryToSendEndMeetRequestCount_ = 0;
    model->hasSendEndMeetRequest_ = false;
    if (completion) completion(error);
  });
}

// Checks once a second until the connection is up and the user state is not offline. Settled does
// not mean online: connected with no user state yet answers false at once. At the limit the user
// state alone decides, so the answer can be true without a connection. Without a main loop there
// is nothing to wait on, and the answer comes immediately.
void QVLiveSessionModel::waitForOnline(int32_t retryCount, std::function<void(bool online)> completion) {
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  const uint64_t userState = wrapper ? wrapper->currentUserState() : QVModelWrapper::kUserStateNone;
  const bool online = userState == QVModelWrapper::kUserStateOnline;
  const bool settled = wrapper && wrapper->connectionState() == QVModelWrapper::kConnectionStateConnected &&
                       userState != QVModelWrapper::kUserStateOffline;
  const std::shared_ptr<MainLoop> loop = MainLoop::Current();
  if (settled || retryCount >= kOnlineWaitLimit || !loop) {
    if (completion) completion(online);
    return;
  }
  // The timer holds the model strongly, so the model lives until the wait has answered; the
  // callback from endAnswered holds it weakly and would otherwise find it gone.
  loop->PostDelayed(std::chrono::seconds(1), [model = self(), retryCount, completion = std::move(completion)] {
    model->waitForOnline(retryCount + 1, completion);
  });
}
