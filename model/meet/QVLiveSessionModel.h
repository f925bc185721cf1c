// The model of one live meeting session as the screen that hosts it sees it:
// a binder handle with a binder implementation of its own, the session flags
// that start, join, leave, end and the meeting's events drive, the session's
// properties read from the core, its rosters with one live subscription, and
// the in-meeting commands. Made with create (a meeting yet to start or join)
// or createWithBinderId (one already running); main thread only.
//
// Every command completion is called once, with the command's final answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/binder/QVBinderModel.h"
#include "model/meet/QVAudioEdgeServer.h"
#include "model/meet/QVLiveSessionModelDelegate.h"

class QVComment;
class QVMeetBinder;
class QVPage;
class QVSessionRoster;

class QVLiveSessionModel : public QVBinderModel {
 public:
  // Posted with the meeting binder id (std::string) once a start or join has
  // the meeting binder up to date.
  static constexpr char kMeetDidStartNotification[] = "QVMeetDidStartNotification";
  // Posted with the model's object id (std::string) once a leave or end succeeded.
  static constexpr char kMeetDidEndOrLeaveNotification[] = "QVMeetDidEndOrLeaveNotification";
  // The binder tag of a call.
  static constexpr char kCallFlagTag[] = "API_QVCallFlag";
  // Retries of waitForOnline, one a second.
  static constexpr int kOnlineWaitLimit = 160;

  using Completion = QVEntryBase::Completion;
  using PageCompletion = std::function<void(const QVErrorOpt& error, const std::shared_ptr<QVPage>& page)>;
  using Delivery = std::function<void()>;

  QVLiveSessionModel(Passkey key, const std::string& binderId) : QVBinderModel(key, binderId) {}

  // initWithDelegate:liveShareDelegate:. Addresses the signed-in user until
  // a meeting binder is known.
  static std::shared_ptr<QVLiveSessionModel> create(const std::shared_ptr<QVBinderModelDelegate>& delegate,
                                                    const std::shared_ptr<QVLiveSessionModelDelegate>& sessionDelegate);
  // initWithDelegate:liveShareDelegate:binderID: for a meeting running in
  // that binder: subscribes it, and the session counts as started.
  static std::shared_ptr<QVLiveSessionModel> createWithBinderId(
      const std::shared_ptr<QVBinderModelDelegate>& delegate,
      const std::shared_ptr<QVLiveSessionModelDelegate>& sessionDelegate, const std::string& binderId);

  // The binder implementation's object id: the meeting binder id once known.
  const std::string& objectId() const { return binderModelImp()->objectId(); }
  void setObjectId(const std::string& objectId);
  // The meeting binder's id; empty while the model addresses the signed-in
  // user (before a start or join).
  std::string binderId() const;
  uint64_t myPrivilege() const { return 0xFFFF; }

  // ---- Stored state ----
  std::shared_ptr<QVLiveSessionModelDelegate> sessionDelegate() const { return sessionDelegate_.lock(); }
  void setSessionDelegate(const std::shared_ptr<QVLiveSessionModelDelegate>& delegate) { sessionDelegate_ = delegate; }
  bool meetInProgress() const { return meetInProgress_; }
  void setMeetInProgress(bool inProgress) { meetInProgress_ = inProgress; }
  bool meetStarted() const { return meetStarted_; }
  // Becoming YES runs the deliveries held until then, once each, in order.
  void setMeetStarted(bool started);
  bool hasHoldMeetEndCallback() const { return hasHoldMeetEndCallback_; }
  void setHasHoldMeetEndCallback(bool hold) { hasHoldMeetEndCallback_ = hold; }
  bool sharingStarted() const { return sharingStarted_; }
  void setSharingStarted(bool started) { sharingStarted_ = started; }
  bool hasSendLeaveMeetRequest() const { return hasSendLeaveMeetRequest_; }
  void setHasSendLeaveMeetRequest(bool sent) { hasSendLeaveMeetRequest_ = sent; }
  bool hasSendEndMeetRequest() const { return hasSendEndMeetRequest_; }
  void setHasSendEndMeetRequest(bool sent) { hasSendEndMeetRequest_ = sent; }
  int32_t tryToSendEndMeetRequestCount() const { return tryToSendEndMeetRequestCount_; }
  void setTryToSendEndMeetRequestCount(int32_t count) { tryToSendEndMeetRequestCount_ = count; }
  const std::optional<std::chrono::system_clock::time_point>& sessionStartTimeLocal() const {
    return sessionStartTimeLocal_;
  }
  void setSessionStartTimeLocal(std::optional<std::chrono::system_clock::time_point> time) {
    sessionStartTimeLocal_ = time;
  }
  // Deliveries to the session delegate waiting for the session to be live.
  const std::vector<Delivery>& savedCallbacksBeforeJoinStartMeetSuccess() const { return heldDeliveries_; }
  const QVEntityMap<QVSessionRoster>& allSessionRostersMap() const { return rosterMap_; }
  // Logs of earlier meetings, for the caller: empty when made, and the model
  // neither fills nor reads it.
  std::vector<Json::Value>& previousMeetLogs() { return previousMeetLogs_; }

  // ---- Session properties, read from the core on every call ----
  bool locked() const { return sessionBool("is_locked"); }
  bool isPersonalMeet() const { return sessionBool("is_personal_room"); }
  bool isFlexible() const { return sessionBool("is_flexible"); }
  // A binder tag "API_QVCallFlag" whose value reads as true.
  bool isUCCall() const;
  uint64_t startTime() const { return sessionUInt64("start_time"); }
  std::string sessionKey() const { return sessionString("meet_key"); }
  std::string sessionTopic() const { return sessionString("topic"); }
  std::string userZone() const { return sessionString("user_zone"); }
  bool isHost() const { return sessionBool("is_host"); }
  bool isPresenter() const { return sessionBool("is_presenter"); }
  bool isAudioConfInProgress() const { return sessionBool("is_audio_conf_in_progress"); }
  std::string audioConfId() const { return sessionString("audio_conf_id"); }
  std::string audioConfToken() const { return sessionString("audio_conf_token"); }
  std::string audioConfAddress() const { return sessionString("audio_conf_address"); }
  std::string audioConfServerName() const { return sessionString("audio_conf_server_name"); }
  std::string audioConfServerUrl() const { return sessionString("audio_conf_server_url"); }
  uint64_t audioTCPPort() const { return sessionUInt64("audio_tcp_port"); }
  uint64_t audioUDPPort() const { return sessionUInt64("audio_udp_port"); }
  // None when the core lists none.
  std::optional<std::vector<QVAudioEdgeServer>> audioEdgeServers() const;
  std::optional<Json::Value> telephoneNumbers() const;
  bool isVideoConfInProgress() const { return sessionBool("is_video_conf_in_progress"); }
  std::string videoConfId() const { return sessionString("video_conf_id"); }
  std::string videoConfAddress() const { return sessionString("video_conf_address"); }
  std::string videoConfServerName() const { return sessionString("video_conf_server_name"); }
  std::string videoConfServerUrl() const { return sessionString("video_conf_server_url"); }
  std::string videoConfToken() const { return sessionString("video_conf_token"); }
  uint64_t videoUDPPort() const { return sessionUInt64("video_udp_port"); }
  uint64_t videoTCPPort() const { return sessionUInt64("video_tcp_port"); }
  std::string desktopShareId() const { return sessionString("desktop_share_id"); }
  std::string desktopShareConfId() const { return sessionString("desktop_share_conf_id"); }
  std::string desktopShareConfAddress() const { return sessionString("desktop_share_conf_address"); }
  std::string desktopShareConfUrl() const { return sessionString("desktop_share_conf_url"); }
  std::string desktopShareConfIp() const { return sessionString("desktop_share_conf_ip"); }
  std::string desktopShareConfToken() const { return sessionString("desktop_share_conf_token"); }
  uint64_t desktopShareConfPort() const { return sessionUInt64("desktop_share_conf_port"); }
  bool isDesktopShareConfInProgress() const { return sessionBool("desktop_share_is_in_progress"); }
  uint64_t desktopShareStatus() const;
  uint64_t videoStatus() const { return sessionUInt64("session_video_status"); }
  // The shared page; none when nothing is shared.
  std::shared_ptr<QVPage> sharingPageOrFile() const;
  bool isPageSharingStarted() const { return sessionBool("page_share_is_started"); }
  uint64_t recordingStatus() const;

  // ---- Rosters ----
  // The roster of the id the core names, from the roster list when it holds
  // it; the one of the previous call while the core names none.
  std::shared_ptr<QVSessionRoster> myselfRoster();
  std::shared_ptr<QVSessionRoster> hostRoster();
  std::shared_ptr<QVSessionRoster> presenterRoster();
  // None before the session is live. Subscribes the rosters while no
  // subscription is live (again only after one failed); its later changes
  // reach the session delegate.
  std::optional<QVEntityList<QVSessionRoster>> allSessionRosters();
  // Those of allSessionRosters that are online.
  QVEntityList<QVSessionRoster> joinedSessionRosters();
  // The rosters that left, read once; empty on any failure.
  QVEntityList<QVSessionRoster> leftRosters();
  // One later answer of the roster subscription.
  void handleRosterUpdate(const QVISDKResponseData& data);

  // ---- Start, join, leave, end ----
  void startLiveShareWithTopic(const std::optional<std::string>& topic,
                               const std::optional<std::string>& originalBinderId, bool flexible, bool needsUCCallTag,
                               bool needsServerCallFlag, const std::string& meetSessionKey, bool autoRecord,
                               Completion completion);
  void startScheduledLiveShare(const std::shared_ptr<QVMeetBinder>& meet, Completion completion);
  // Without a key (none; an empty one is sent): 400.
  void joinLiveShareWithMeetKey(const std::optional<std::string>& meetKey, bool autoRecord,
                                const std::optional<std::string>& userName, Completion completion);
  void leaveLiveShareWithCompletionHandler(Completion completion);
  // A failed end is sent once more when the user is back online.
  void endLiveShareWithCompletionHandler(Completion completion);
  // YES when the user is online: at once while connected, else checked again
  // once a second up to kOnlineWaitLimit times.
  void waitForOnline(int32_t retryCount, std::function<void(bool online)> completion);

  // ---- Events ----
  void handleEventUpdate(const QVISDKResponseData& data) override;
  // The list is not read: the binder's root pages are.
  void pagesDidDelete(const QVEntityList<QVPage>& pages) override;

  // ---- In-meeting commands ----
  bool startPageSharing(const std::shared_ptr<QVPage>& page, Completion completion);
  bool stopPageSharingWithCompletionHandler(Completion completion);
  bool changePresenterToRoster(const std::shared_ptr<QVSessionRoster>& roster, bool grabOnIdle, Completion completion);
  bool changeHostToRoster(const std::shared_ptr<QVSessionRoster>& roster, Completion completion);
  void switchToPage(const std::shared_ptr<QVPage>& page, Completion completion);
  bool updateAudioConfLeftStatusWithCompletionHandler(Completion completion);
  void muteAllWithCompletionHandlerV2(Completion completion);
  void updateVideoConfJoinedStatusWithCompletionHandler(Completion completion, bool needBroadcastStatus);
  void updateVideoConfLeftStatusWithCompletionHandler(Completion completion);
  void setDesktopShareStatus(const std::shared_ptr<QVPage>& page, uint64_t status, Completion completion);
  // A success without a page id is error 500.
  void createAndStartDesktopShareWithPageWidth(uint64_t width, uint64_t height, PageCompletion completion);
  void setRecordingStatus(uint64_t status, Completion completion);
  void switchMeetToNormalMeetWithCompletionHandler(Completion completion);
  // NO, with 400, when no roster but the user's own has an id.
  bool updateAudioConfWithMutedStatusV2(bool muted, const QVEntityList<QVSessionRoster>& rosters,
                                        Completion completion);
  // orgUniqueIds: organisation id to its unique ids. The message is not sent.
  void inviteToSessionWithEmails(const std::optional<std::vector<std::string>>& emails,
                                 const std::optional<std::vector<std::string>>& userIds,
                                 const std::optional<std::vector<std::string>>& teamGroupIds,
                                 const std::optional<std::vector<std::string>>& uniqueIds,
                                 const std::map<std::string, std::vector<std::string>>& orgUniqueIds,
                                 const std::optional<std::string>& message, bool silent, bool emailOff,
                                 Completion completion);
  void inviteToSessionWithEmails(const std::optional<std::vector<std::string>>& emails,
                                 const std::optional<std::vector<std::string>>& userIds,
                                 const std::optional<std::vector<std::string>>& teamGroupIds,
                                 const std::optional<std::string>& message, bool silent, bool emailOff,
                                 Completion completion) {
    inviteToSessionWithEmails(emails, userIds, teamGroupIds, std::nullopt, {}, message, silent, emailOff,
                              std::move(completion));
  }
  void inviteToSessionWithUniqueIds(const std::optional<std::vector<std::string>>& uniqueIds,
                                    const std::map<std::string, std::vector<std::string>>& orgUniqueIds,
                                    const std::optional<std::string>& message, Completion completion) {
    inviteToSessionWithEmails(std::nullopt, std::nullopt, std::nullopt, uniqueIds, orgUniqueIds, message, false, false,
                              std::move(completion));
  }
  // Sent without waiting: NO only when the core refused at once.
  bool setVideoStatus(const std::shared_ptr<QVPage>& page, uint64_t status, uint64_t timestamp);
  bool clearLaserPointer(const std::shared_ptr<QVPage>& page);
  bool moveLaserPointer(const std::shared_ptr<QVPage>& page, uint64_t x, uint64_t y);
  void setLockFlag(bool lock, Completion completion);
  // Without a roster id the request names none (the core refuses it).
  void kickRoster(const std::shared_ptr<QVSessionRoster>& roster, Completion completion);
  void postMeetLog(const std::optional<std::string>& log, const std::optional<std::string>& platformDescription);
  // The roster who wrote the comment; none when the core does not say.
  std::shared_ptr<QVSessionRoster> commenterForComment(const std::shared_ptr<QVComment>& comment);

 protected:
  // A roster of this session.
  std::shared_ptr<QVSessionRoster> rosterWithId(const std::string& rosterId) const;

 private:
  friend struct QVLiveSessionModelEvents;
  // The caller's completion of a start or join, run at most once.
  struct HeldCompletion;
  bool sessionBool(const std::string& name) const { return propertyBoolValueWithName(name, objectId()); }
  std::string sessionString(const std::string& name) const { return propertyStringValueWithName(name, objectId()); }
  uint64_t sessionUInt64(const std::string& name) const { return propertyUInt64ValueWithName(name, objectId()); }
  std::shared_ptr<QVSessionRoster> rosterNamed(const std::string& key, std::shared_ptr<QVSessionRoster>& cached);
  std::shared_ptr<QVLiveSessionModel> self() {
    return std::static_pointer_cast<QVLiveSessionModel>(shared_from_this());
  }
  QVISDKRequest sessionRequest(const std::string& type, bool withItemId) const;
  // Start and join: the answer, then the meeting binder loaded, then the session live.
  void sendLifecycle(QVISDKRequest request, std::function<void(const QVErrorOpt&, const QVISDKResponsePtr&)> answer);
  void handleStartAnswer(const std::shared_ptr<HeldCompletion>& held, const QVErrorOpt& error,
                         const QVISDKResponsePtr& response, bool newImplementation, bool join);
  void loadMeetingBinder(const std::shared_ptr<HeldCompletion>& held, const std::string& binderId, bool join);
  void failStart(const std::shared_ptr<HeldCompletion>& held, const QVError& error);
  void endAnswered(const QVErrorOpt& error, const Completion& completion);
  void sendEnd(Completion completion);
  bool sendWithoutWaiting(const QVISDKRequest& request);
  void handleEvent(const QVISDKResponseData& event);

  std::weak_ptr<QVLiveSessionModelDelegate> sessionDelegate_;
  bool meetInProgress_ = false;
  bool meetStarted_ = false;
  bool hasHoldMeetEndCallback_ = false;
  bool sharingStarted_ = false;
  bool hasSendLeaveMeetRequest_ = false;
  bool hasSendEndMeetRequest_ = false;
  int32_t tryToSendEndMeetRequestCount_ = 0;
  std::optional<std::chrono::system_clock::time_point> sessionStartTimeLocal_;
  std::shared_ptr<QVSessionRoster> myselfRoster_;
  std::shared_ptr<QVSessionRoster> hostRoster_;
  std::shared_ptr<QVSessionRoster> presenterRoster_;
  QVEntityMap<QVSessionRoster> rosterMap_;
  // The live roster subscription's request id; empty while none is live.
  std::string rosterSubscriptionId_;
  std::vector<Delivery> heldDeliveries_;
  std::vector<Json::Value> previousMeetLogs_;
};
