// The meeting's events, as the meeting binder's subscription reports them:
// each changes the session flags and reaches the session delegate. Conference
// starts before the session is live are held until it is.
#include <chrono>
#include <unordered_map>
#include <utility>

#include "model/common/QVLog.h"
#include "model/file/QVPage.h"
#include "model/meet/QVLiveSessionModel.h"

namespace {

using Delegate = QVLiveSessionModelDelegate;
using Handler = void (*)(QVLiveSessionModel& model, const QVISDKResponseData& event);

// A key the event lacks reads as an empty string, so the handlers test for empty and need no
// optional.
std::string Text(const QVISDKResponseData& event, const char* key) {
  return event.stringValueWithKey(key).value_or(std::string());
}

// An event that only tells the delegate.
template <void (Delegate::*Method)(QVLiveSessionModel&)>
void Tell(QVLiveSessionModel& model, const QVISDKResponseData&) {
  // Method is a template argument, so each event gets a plain function that fits Handler without a
  // capture. The shared pointer is named in the condition so that the delegate outlives the call,
  // and get() is needed because std::shared_ptr has no ->* operator.
  if (const auto delegate = model.sessionDelegate()) (delegate.get()->*Method)(model);
}

// A conference's start or update: its id, address, port and token.
template <void (Delegate::*Method)(QVLiveSessionModel&, const std::string&, const std::string&, uint64_t,
                                   const std::string&)>
void TellConference(QVLiveSessionModel& model, const QVISDKResponseData& event) {
  if (const auto delegate = model.sessionDelegate()) {
    (delegate.get()->*Method)(model, Text(event, "conf_id"), Text(event, "server_address"),
                              event.unit64ValueWithKey("port"), Text(event, "token"));
  }
}

// Like TellConference, with server_ip added between the address and the port. Both desktop share
// events use it directly, so a desktop share start is told at once even when the session is not
// live, while audio and video starts go through conferenceStarted.
template <void (Delegate::*Method)(QVLiveSessionModel&, const std::string&, const std::string&, const std::string&,
                                   uint64_t, const std::string&)>
void TellDesktopShare(QVLiveSessionModel& model, const QVISDKResponseData& event) {
  if (const auto delegate = model.sessionDelegate()) {
    (delegate.get()->*Method)(model, Text(event, "conf_id"), Text(event, "server_address"), Text(event, "server_ip"),
                              event.unit64ValueWithKey("port"), Text(event, "token"));
  }
}

template <void (Delegate::*Method)(QVLiveSessionModel&, uint64_t)>
void TellStatus(QVLiveSessionModel& model, const QVISDKResponseData& event) {
  if (const auto delegate = model.sessionDelegate()) (delegate.get()->*Method)(model, event.uintegerValueWithKey("status"));
}

}  // namespace

// The event table, name to handler; a friend of the model, as its rows set
// the session flags.
struct QVLiveSessionModelEvents {
  // The delegate is told while sharingStarted_ is not yet cleared. Clearing it makes the next
  // MEET_PAGE_SHARING_SWITCHED report a new start.
  static void sharingStopped(QVLiveSessionModel& model, const QVISDKResponseData&) {
    if (const auto delegate = model.sessionDelegate()) delegate->liveSessionModelDidPageSharingStop(model);
    model.sharingStarted_ = false;
  }
  // One event can make two calls: first the switch, when it names a page, then the start, when
  // sharing is not yet marked as started. After a stop, page_id "P1" gives switch and start, a
  // following "P2" gives the switch alone, and an event without page_id gives the start alone.
  static void sharingSwitched(QVLiveSessionModel& model, const QVISDKResponseData& event) {
    // Fetched once, so that both calls go to the same delegate whatever the first one changes.
    const std::shared_ptr<Delegate> delegate = model.sessionDelegate();
    const std::string pageId = Text(event, "page_id");
    if (!pageId.empty() && delegate) {
      delegate->liveSessionModelDidPageSwitch(model, model->pageWithUUID(pageId));
    }
    if (!model.sharingStarted_) {
      if (delegate) delegate->liveSessionModelDidPageSharingStart(model);
      model.sharingStarted_ = true;
    }
  }
  static void laserMoved(QVLiveSessionModel& model, const QVISDKResponseData& event) {
    if (const auto delegate = model.sessionDelegate()) {
      delegate->liveSessionModelDidLaserPointerMove(model, event.unit64ValueWithKey("laser_px"),
                                                   event.unit64ValueWithKey("laser_py"));
    }
  }
  static void hostChanged(QVLiveSessionModel& model, const QVISDKResponseData&) {
    // The event's data is not read: the new host is what the model's own lookup gives at this
    // moment.
    const std::shared_ptr<QVSessionRoster> host = model.hostRoster();
    if (const auto delegate = model.sessionDelegate()) delegate->liveSessionModelDidHostChanged(model, host);
  }
  static void presenterChanged(QVLiveSessionModel& model, const QVISDKResponseData&) {
    const std::shared_ptr<QVSessionRoster> presenter = model.presenterRoster();
    if (const auto delegate = model.sessionDelegate()) delegate->liveSessionModelDidPresenterChanged(model, presenter);
  }
  static void videoStatus(QVLiveSessionModel& model, const QVISDKResponseData& event) {
    const std::string pageId = Text(event, "page_id");
    const std::shared_ptr<Delegate> delegate = model.sessionDelegate();
    // Without a page id the status has no page to apply to and is dropped.
    if (pageId.empty() || !delegate) return;
    delegate->liveSessionModelUpdateWithVideoStatus(model, event.uintegerValueWithKey("status"),
                                                   event.unit64ValueWithKey("timestamp"), model->pageWithUUID(pageId));
  }
  // A conference start reaches the delegate of the moment the session is live.
  template <void (Delegate::*Method)(QVLiveSessionModel&, const std::string&, const std::string&, uint64_t,
                                     const std::string&)>
  static void conferenceStarted(QVLiveSessionModel& model, const QVISDKResponseData& event) {
    if (!model.sessionDelegate()) return;
    if (model.meetStarted()) return TellConference<Method>(model, event);
    // heldDeliveries_ belongs to the model, so a strong pointer in it would make the model own
    // itself and never be freed. The event is captured by copy because the reference ends with
    // this call, and TellConference asks for the delegate again when the delivery runs.
    const std::weak_ptr<QVLiveSessionModel> weak = model.self();
    model.heldDeliveries_.push_back([weak, event] {
      if (const auto held = weak.lock()) TellConference<Method>(*held, event);
    });
  }
  static void desktopShareStatus(QVLiveSessionModel& model, const QVISDKResponseData& event) {
    const std::shared_ptr<Delegate> delegate = model.sessionDelegate();
    if (!delegate) return;
    const uint64_t status = event.unit64ValueWithKey("status");
    const std::string pageId = Text(event, "page_id");
    // A non-zero status must name a page the model can find, or the delegate hears nothing. Status
    // 0 passes whatever the page id: status 1 with an unknown page is dropped, status 0 with the
    // same page is told.
    if (status != 0 && !model->pageWithUUID(pageId)) return;
    delegate->liveSessionModelDidDesktopShareStatusChanged(model, status, pageId);
  }
  // An end has two ways out. With a meeting in progress, that flag is cleared and the delegate is
  // told without an error. Otherwise, as when the end overtakes a join whose binder is still
  // loading, hasHoldMeetEndCallback_ is set, and loadMeetingBinder tells the delegate once that
  // join has reported success.
  static void ended(QVLiveSessionModel& model, const QVISDKResponseData&) {
    model.setMeetStarted(false);
    if (!model.meetInProgress_) {
      model.hasHoldMeetEndCallback_ = true;
      return;
    }
    model.meetInProgress_ = false;
    if (const auto delegate = model.sessionDelegate()) delegate->liveSessionModelDidEnd(model, std::nullopt);
  }
  static void elapsedTime(QVLiveSessionModel& model, const QVISDKResponseData& event) {
    const uint64_t elapsed = event.uintegerValueWithKey("elapsed_time");
    // The event carries a duration in milliseconds; taking it from the local clock gives the start
    // in local time. An elapsed_time of 90000 places the start 90 seconds before now.
    model.sessionStartTimeLocal_ = std::chrono::system_clock::now() - std::chrono::milliseconds(elapsed);
    if (const auto delegate = model.sessionDelegate()) delegate->liveSessionModelUpdateSessionElapsedTime(model, elapsed);
  }
  static void timeout(QVLiveSessionModel& model, const QVISDKResponseData&) {
    if (const auto delegate = model.sessionDelegate()) {
      // A timeout comes through the same delegate method as a normal end; the error tells them
      // apart, as ended passes std::nullopt.
      delegate->liveSessionModelDidEnd(model,
                                       QVError::errorWithCode(5, "Failed to connect the meet. Please rejoin."));
    }
  }

  static const std::unordered_map<std::string, Handler>& table() {
    // Built on the first call and shared by the models from then on; the handlers keep no state,
    // so the model is passed to them. A name without a row is logged and goes no further, so a new
    // event needs a row here.
    static const std::unordered_map<std::string, Handler> handlers = {
        {"MEET_UPDATED", &Tell<&Delegate::liveSessionModelDidUpdate>},
        {"MEET_EXPIRED", &Tell<&Delegate::liveSessionModelExpired>},
        {"MEET_PAGE_SHARING_STOPPED", &sharingStopped},
        {"MEET_PAGE_SHARING_SWITCHED", &sharingSwitched},
        {"MEET_LASER_POINT_CLEARED", &Tell<&Delegate::liveSessionModelDidLaserPointerClear>},
        {"MEET_LASER_POINT_MOVED", &laserMoved},
        {"MEET_AUDIO_MUTED_BY_HOST", &Tell<&Delegate::liveSessionModelDidAudioMutedByHost>},
        {"MEET_HOST_CHANGED", &hostChanged},
        {"MEET_PRESENTER_CHANGED", &presenterChanged},
        {"MEET_VIDEO_STATUS_UPDATE", &videoStatus},
        {"MEET_AUDIO_CONF_STARTED", &conferenceStarted<&Delegate::liveSessionModelDidAudioConfStart>},
        {"MEET_VIDEO_CONF_STARTED", &conferenceStarted<&Delegate::liveSessionModelDidVideoConfStart>},
        {"MEET_AUDIO_CONF_UPDATED", &TellConference<&Delegate::liveSessionModelDidAudioConfUpdated>},
        {"MEET_VIDEO_CONF_UPDATED", &TellConference<&Delegate::liveSessionModelDidVideoConfUpdated>},
        {"MEET_VIDEO_CONF_ENDED", &Tell<&Delegate::liveSessionModelDidVideoConfEnd>},
        {"MEET_DS_CONF_STARTED", &TellDesktopShare<&Delegate::liveSessionModelDidDesktopShareStart>},
        {"MEET_DS_CONF_UPDATED", &TellDesktopShare<&Delegate::liveSessionModelDidDesktopShareUpdate>},
        {"MEET_DS_STATUS_UPDATED", &desktopShareStatus},
        {"MEET_AUDIO_CONF_ENDED", &Tell<&Delegate::liveSessionModelDidAudioConfEnd>},
        {"MEET_DS_CONF_ENDED", &Tell<&Delegate::liveSessionModeldidDesktopShareConfEnd>},
        {"MEET_ANNOTATION_ENABLED", &Tell<&Delegate::liveSessionModeldidDesktopShareAnnotationStart>},
        {"MEET_ANNOTATION_DISABLED", &Tell<&Delegate::liveSessionModeldidDesktopShareAnnotationEnd>},
        {"MEET_RECORDING_UPDATE", &TellStatus<&Delegate::liveSessionModelDidRecordingStatusChanged>},
        {"MEET_ENDED", &ended},
        {"MEET_DISCONNECTED", &Tell<&Delegate::liveSessionModelDidDisconnected>},
        {"MEET_RECONNECTED", &Tell<&Delegate::liveSessionModelDidConnected>},
        {"MEET_ELAPSED_TIME", &elapsedTime},
        {"MEET_TIMEOUT", &timeout},
        {"MEET_LOCK_STATUS_CHANGED", &Tell<&Delegate::liveSessionModelLockStateDidChanged>},
        {"MEET_SESSION_VIDEO_STATUS_UPDATED", &TellStatus<&Delegate::liveSessionModelDidUpdateVideoStatus>},
    };
    return handlers;
  }
};

void QVLiveSessionModel::handleEventUpdate(const QVISDKResponseData& data) {
  const std::optional<std::vector<QVISDKResponseData>> events = data.datasWithKey("event");
  if (!events) return;
  // A delegate may drop its last hold of the model while it is told.
  const std::shared_ptr<QVLiveSessionModel> keep = self();
  // Events run in list order and see the flags the earlier ones left: a switch followed by a stop
  // in one batch ends with sharingStarted_ false.
  for (const QVISDKResponseData& event : *events) handleEvent(event);
}

void QVLiveSessionModel::handleEvent(const QVISDKResponseData& event) {
  const std::string name = Text(event, "name");
  const auto& table = QVLiveSessionModelEvents::table();
  const auto found = table.find(name);
  // An event without a name ends here too, as Text gives an empty string and the table has no such
  // row.
  if (found == table.end()) {
    QVMODEL_LOG_INFO("unhandled meet event %s", name.c_str());
    return;
  }
  found->second(*this, event);
}

void QVLiveSessionModel::pagesDidDelete(const QVEntityList<QVPage>& /*pages*/) {
  // The list of deleted pages is not looked at; what counts is whether pagesInFolder(nullptr)
  // still finds one. When nothing is left, the presenter stops the sharing, and for other users
  // nothing happens.
  if (!pagesInFolder(nullptr).empty()) return;
  if (isPresenter()) stopPageSharingWithCompletionHandler(nullptr);
}
