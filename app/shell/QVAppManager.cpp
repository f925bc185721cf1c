/*
 * Carries user actions, server pushes and folder events to the objects held in parts_, and keeps
 * the little state that ties them together. Opening a binder, team, chat or meeting first tests
 * isOnline() and is dropped otherwise. setUp() starts the core and then the Downloads watch, whose
 * reports come back through downloadsFolderDidChange() and prune the list of downloaded files.
 * Ring windows live in ringWindows_ until an answer, a join or their own timer closes them. Work
 * that finishes later holds a weak reference to alive_ and does nothing to the manager once that
 * is gone.
 */
#include "app/shell/QVAppManager.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <utility>

#include "app/config/QVLocalizedCustomize.h"
#include "app/text/QVLocalizedString.h"
#include "app/text/QVStringExtension.h"
#include "base/QvTracerClient.h"
#include "platform/MainLoop.h"
#include "platform/services/MonitorFileChangeHelp.h"

// Every action writes its name to the log before anything else.
#define QV_LOG_ACTION() QV_LOG_INFO("%s", __func__)

// The core, the web content and the start and stop functions may be empty and are tested before
// use. The other pointers are used untested, so they must be set before any action runs.
QVAppManager::QVAppManager(Parts parts) : parts_(std::move(parts)) {}

// Defined here because the header only forward-declares MonitorFileChangeHelp, and destroying the
// unique_ptr members needs the full type. Members go in reverse order of declaration, so alive_
// expires first and a late callback sees that before the monitors, rings and profile are
// destroyed.
QVAppManager::~QVAppManager() = default;

void QVAppManager::setUp() {
  QV_LOG_ACTION();
  if (parts_.startCore) parts_.startCore();
  if (!parts_.downloadsPath.empty()) {
    // Made before the watch starts, so that watchDownloadsFolder() finds the folder itself and
    // need not fall back to its parent.
    createDownloadsFolder(parts_.downloadsPath);
    watchDownloadsFolder();
  }
  checkDownloadFileList();
  setUpCrashCatcher();
  parts_.shell->startAutoUpgrade();
}

// Also the first half of reset(), so it must leave the manager able to start the core again. Ring
// windows and folder monitors are left as they are.
void QVAppManager::cleanup() {
  QV_LOG_ACTION();
  if (parts_.stopCore) parts_.stopCore();
  userProfileModel_.reset();
  parts_.capture->reset();
}

void QVAppManager::reset() {
  QV_LOG_ACTION();
  cleanup();
  if (parts_.startCore) parts_.startCore();
}

// Without a core this is false, so callers may use parts_.core once it has returned true.
bool QVAppManager::isOnline() const {
  return parts_.core && parts_.core->currentUserState() == kUserStateOnline;
}

// ---- open and start actions ----

bool QVAppManager::openTimeline() {
  QV_LOG_ACTION();
  // The result tells whether the request was handed to the web content, not whether a window
  // appeared.
  if (!isOnline() || !parts_.webContent) return false;
  parts_.webContent->openTimeline();
  return true;
}

void QVAppManager::openMeetModule() {
  QV_LOG_ACTION();
  if (isOnline() && parts_.webContent) parts_.webContent->startMeet();
}

bool QVAppManager::openTopicWithBinderId(const std::string& binderId) {
  QV_LOG_ACTION();
  if (!isOnline() || !parts_.webContent) return false;
  parts_.webContent->openBoard(binderId);
  return true;
}

void QVAppManager::openToDoWithBoardId(const std::string& binderId, int64_t sequence) {
  QV_LOG_ACTION();
  if (isOnline() && parts_.webContent) parts_.webContent->openToDo(binderId, sequence);
}

void QVAppManager::openPageWithBoardId(const std::string& binderId, int64_t sequence) {
  QV_LOG_ACTION();
  if (isOnline() && parts_.webContent) parts_.webContent->openPage(binderId, sequence);
}

void QVAppManager::openFeedWithBoardId(const std::string& binderId, int64_t sequence) {
  QV_LOG_ACTION();
  if (isOnline() && parts_.webContent) parts_.webContent->openFeed(binderId, sequence);
}

void QVAppManager::openTeamWithTeamId(const std::string& teamId) {
  QV_LOG_ACTION();
  if (isOnline() && parts_.webContent) parts_.webContent->openTeam(teamId);
}

void QVAppManager::startChatWithEmail(const std::string& email) {
  QV_LOG_ACTION();
  if (isOnline() && parts_.webContent) parts_.webContent->startChatWithEmail(email);
}

void QVAppManager::startMeetWithEmail(const std::string& email) {
  QV_LOG_ACTION();
  if (isOnline() && parts_.webContent) parts_.webContent->startMeetWithEmail(email);
}

void QVAppManager::joinMeetWithSessionKey(const std::string& sessionKey) {
  QV_LOG_ACTION();
  // Comes before the online test, so the ring stops even when the join itself is dropped.
  closeRingWindowWithSessinKey(sessionKey);
  if (isOnline() && parts_.webContent) parts_.webContent->joinMeetWithSessionKey(sessionKey);
}

// This action and those down to showServerSettingWindow() have no online test here: they reach
// their part when signed out as well.
void QVAppManager::clipRectangleScreen() {
  QV_LOG_ACTION();
  parts_.capture->startCapture();
}

void QVAppManager::recordScreen() {
  QV_LOG_ACTION();
  parts_.capture->startRecordScreen();
}

void QVAppManager::uploadFile() {
  QV_LOG_ACTION();
  parts_.transfers->uploadFile();
}

void QVAppManager::openPreferences() {
  QV_LOG_ACTION();
  parts_.shell->showPreferences();
}

void QVAppManager::startUpgrade() {
  QV_LOG_ACTION();
  parts_.shell->startManualUprgade();
}

void QVAppManager::showAboutWindow() {
  QV_LOG_ACTION();
  parts_.shell->showAboutWindow();
}

void QVAppManager::showServerSettingWindow() {
  QV_LOG_ACTION();
  parts_.shell->showServerSettingWindow();
}

void QVAppManager::applicationReOpen() {
  QV_LOG_ACTION();
  // The order of the two tests matters: isOnline() is false when there is no core, which keeps
  // networkState() from being called on a null pointer.
  if (isOnline() && parts_.core->networkState() != 0) {
    if (parts_.webContent) parts_.webContent->showContentWindows();
    parts_.capture->showUploadWindowsToFront();
    parts_.transfers->showUploadWindowToFront();
    showMeetRingWindow();
  }
  // Without a tray host a new start is the way in, whatever the network.
  parts_.statusItem->presentWithoutTray();
}

bool QVAppManager::isBeingInMeet() const {
  return parts_.webContent && parts_.webContent->isBingInMeet();
}

// ---- log out ----

std::string QVAppManager::logoutQuestion(bool downloadsCount) const {
  // A transfer outranks a meeting: with an upload running during a meeting, the transfer question
  // is asked. With downloadsCount false, a download on its own falls through to the meeting test
  // and then to the plain question.
  if (parts_.transfers->uploadIsRunning() || (downloadsCount && parts_.transfers->downloadIsRunning())) {
    return QVLocalizedString("Upload or download file is in progress, Do you want to quit?");
  }
  if (isBeingInMeet()) {
    return QVStringExtension::stringWithFormat(QVLocalizedString("Do you want to end your %@?"),
                                               {QVLocalizedCustomize::localizedStringWithName("Meet")});
  }
  return QVLocalizedString("Are you sure you want to Log Out?");
}

void QVAppManager::statusItemPopupLogout() {
  QV_LOG_ACTION();
  parts_.statusItem->hidePopover();
  logout(false);
}

void QVAppManager::logout(bool downloadsCount) {
  QV_LOG_INFO("userLogout");
  // The buttons are listed with "Log Out" first, and kFirstButton is the answer for that one.
  // Swapping the list would make Cancel log the user out. Any other answer returns before an
  // upload or the agent is touched.
  const int64_t answer = parts_.shell->askModal(logoutQuestion(downloadsCount),
                                                {QVLocalizedString("Log Out"), QVLocalizedString("Cancel")},
                                                std::string());
  if (answer != kFirstButton) return;
  // Downloads keep running; the windows close when the core reports state 0.
  parts_.transfers->cancelAllUploadTasks();
  parts_.agent->unregisterAgent();
  sendLogout();
}

void QVAppManager::sendLogout() {
  // The manager reacts to the user state the core reports then.
  if (!userProfileModel_) return;
  // Set before the request goes out, so that an answer arriving inside the call can still clear
  // it. Without a profile nothing is sent and the flag stays false.
  loggingOut_ = true;
  userProfileModel_->logout([this, alive = std::weak_ptr<bool>(alive_)](bool loggedOut) {
    // On success the flag is deliberately not cleared here: isLoggingOut() goes on being true
    // until the signed-out state arrives.
    if (loggedOut || !alive.lock()) return;
    // The server kept the session: the user stays, and what waited for
    // the user's leaving is told so, out of the core's report.
    loggingOut_ = false;
    if (const std::shared_ptr<MainLoop> loop = MainLoop::Current()) {
      loop->Post([this, alive] {
        // Everything is tested again because this runs on a later turn of the loop: the manager
        // may be gone, the user no longer online, or the listener replaced by an empty one.
        if (alive.lock() && isOnline() && onlineListener_) onlineListener_();
      });
    }
  });
}

// ---- ring windows ----

void QVAppManager::showMeetRingWindowWithModel(const QVNotificationUserInfoModel& model) {
  // Both ids must match for a call to count as already ringing; the same session key under another
  // binder gets a window of its own.
  const bool shown = std::any_of(ringWindows_.begin(), ringWindows_.end(), [&model](const Ring& ring) {
    return ring.model.binderId == model.binderId && ring.model.sessionKey == model.sessionKey;
  });
  if (shown || isEnterMeetFromDevice_) return;
  QV_LOG_INFO("meet ring binderId=%s, sessionKey=%s", model.binderId.c_str(), model.sessionKey.c_str());
  std::unique_ptr<QVMeetRingWindow> window = parts_.shell->makeRingWindow(model);
  if (!window) return;
  window->showMeetRingWindow();
  // Counts up before use, so the first ring has id 1 and no ring shares an id with an earlier one.
  const uint64_t id = ++lastRingId_;
  ringWindows_.push_back(Ring{model, std::move(window), id});
  const std::shared_ptr<MainLoop> loop = MainLoop::Current();
  // Without a main loop the window has no time limit and stays until it is answered or closed.
  if (!loop) return;
  // The limit closes this call's window only: after a Dismiss, a new call to
  // the same meeting rings its own full time instead of ending when the
  // earlier call's time runs out.
  loop->PostDelayed(std::chrono::seconds(kRingTimeoutSeconds), [this, alive = std::weak_ptr<bool>(alive_), id] {
    if (!alive.lock()) return;
    // Looked up by id when the time runs out, since an iterator kept from now would be invalidated
    // as other rings are added or erased. Example: ring 1 is shown at 0 s and dismissed at 10 s,
    // and the same call rings again as ring 2 at 12 s. At 30 s the first timer finds no ring 1 and
    // does nothing; ring 2 closes at 42 s.
    const auto ring =
        std::find_if(ringWindows_.begin(), ringWindows_.end(), [id](const Ring& held) { return held.id == id; });
    if (ring != ringWindows_.end()) closeRing(ring);
  });
}

void QVAppManager::closeRingWindowWithSessinKey(const std::string& sessionKey) {
  // Searches from the back, so when several rings share a session key the most recent one is
  // closed and the older ones stay.
  const auto newest =
      std::find_if(ringWindows_.rbegin(), ringWindows_.rend(),
                   [&sessionKey](const Ring& ring) { return ring.model.sessionKey == sessionKey; });
  // A reverse iterator's base() points one place past its element, hence the step with next. With
  // three rings and a match at index 1, newest.base() is index 2 and std::next(newest).base() is
  // index 1.
  if (newest != ringWindows_.rend()) closeRing(std::next(newest).base());
}

void QVAppManager::closeRing(std::vector<Ring>::iterator ring) {
  // Must come before the erase, which destroys the window and invalidates the iterator.
  ring->window->closeMeetRingWindow();
  ringWindows_.erase(ring);
}

void QVAppManager::showMeetRingWindow() {
  for (const Ring& ring : ringWindows_) ring.window->orderFront();
}

// ---- Downloads folder ----

void QVAppManager::pruneDownloadFileList(bool onlyCompleted) {
  const std::optional<std::vector<QVDownloadRecord>> records = parts_.transfers->fetchFileList();
  // No list is different from an empty one: when the fetch fails, nothing is removed.
  if (!records) return;
  std::set<std::string> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(parts_.downloadsPath, error)) {
    std::error_code kindError;
    // Subfolders are left out, so a folder that happens to bear a record's name does not keep that
    // record alive.
    if (!entry.is_directory(kindError)) files.insert(entry.path().filename().string());
  }
  for (const QVDownloadRecord& record : *records) {
    // Example: a.pdf is completed, b.zip is not, and neither file is in the folder. With
    // onlyCompleted true just a.pdf is removed and b.zip keeps its record; with false both go.
    if (files.count(record.fileName) || (onlyCompleted && !record.taskCompleted)) continue;
    parts_.transfers->deleteFromFileListWithFileName(record.fileName);
  }
}

void QVAppManager::createDownloadsFolder(const std::string& path) {
  std::error_code error;
  // A folder that is already there keeps the permissions it has.
  if (std::filesystem::is_directory(path, error)) return;
  // A new account has none yet; made by us, it is the user's alone.
  if (!std::filesystem::create_directories(path, error)) {
    QV_LOG_ERROR("Downloads folder not made: %s", error.message().c_str());
    return;
  }
  // Missing parent folders are created too, but just the last one gets owner-only access.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all, error);
}

void QVAppManager::watchDownloadsFolder() {
  std::error_code error;
  // Gone, a folder's watch ends: its parent is watched until it comes back.
  const auto rewatch = [this, alive = std::weak_ptr<bool>(alive_)] {
    // Later: the monitor whose report this is must not end inside it.
    if (const auto loop = MainLoop::Current()) {
      // Running later also lets watchDownloadsFolder() look at the disk afresh, so it chooses
      // between folder and parent by what exists then, not by the kind of change reported.
      loop->Post([this, alive] {
        if (alive.lock()) watchDownloadsFolder();
      });
    }
  };
  if (std::filesystem::is_directory(parts_.downloadsPath, error)) {
    parentMonitor_.reset();
    fileMonitor_ = std::make_unique<MonitorFileChangeHelp>(parts_.downloadsPath, [this, rewatch](uint32_t kind) {
      // The list is dealt with first, then the watch is renewed if the folder itself was deleted
      // or renamed.
      downloadsFolderDidChange(static_cast<int>(kind));
      if (kind == MonitorFileChangeHelp::kDelete || kind == MonitorFileChangeHelp::kRename) rewatch();
    });
    return;
  }
  fileMonitor_.reset();
  // Other writes in the parent bring control back here while the folder is still missing; the
  // monitor in place is kept instead of being replaced each time.
  if (parentMonitor_) return;
  parentMonitor_ = std::make_unique<MonitorFileChangeHelp>(
      std::filesystem::path(parts_.downloadsPath).parent_path().string(), [rewatch](uint32_t kind) {
        if (kind == MonitorFileChangeHelp::kWrite) rewatch();
      });
}

void QVAppManager::downloadsFolderDidChange(int changeKind) {
  if (changeKind != kFileDeleted && changeKind != kFileWritten) return;
  pruneDownloadFileList(true);
  // Fetched again because the pruning above may have emptied it. The control is hidden only when
  // no download task remains and the list is empty or unavailable.
  const std::optional<std::vector<QVDownloadRecord>> left = parts_.transfers->fetchFileList();
  if (parts_.transfers->downloadTaskCount() == 0 && (!left || left->empty()) && parts_.webContent) {
    parts_.webContent->hideDownloadFileListSegmentedControl();
  }
}

void QVAppManager::checkDownloadFileList() {
  // Takes unfinished records as well, unlike the folder monitor's pruning, which spares them.
  pruneDownloadFileList(false);
}

// ---- crash capture and pushes ----

void QVAppManager::setUpCrashCatcher() {
  parts_.shell->enableCrashCatcher();
  // Archiving does not send anything; the reports wait for sendCrashReports(), which needs the
  // core.
  if (!parts_.shell->archiveLastCrashReport().empty()) QV_LOG_INFO("the last run's crash is archived");
}

void QVAppManager::sendCrashReports() {
  // Once a run: a report the server refused, or that could not go, waits
  // for the next run's sign-in rather than going again at each reconnect.
  if (std::exchange(crashReportsSent_, true) || !parts_.core) return;
  for (const std::string& path : parts_.shell->unsentCrashReports()) {
    parts_.core->uploadCrashReportFile(path, [this, path, alive = std::weak_ptr<bool>(alive_)](bool sent) {
      if (!sent) QV_LOG_INFO("crash report not taken: kept for the next start");
      // A report is marked as sent only after the server took it, so one whose answer never comes
      // is still listed as unsent.
      if (sent && alive.lock()) parts_.shell->crashReportSent(path);
    });
  }
}

void QVAppManager::didReceiveNotification(const std::string& json) {
  const std::optional<Json::Value> push = QVStringExtension::JSONValue(json);
  if (!push) {
    QV_LOG_INFO("parse onNotification failed: %s", json.c_str());
    return;
  }
  parts_.shell->createNotificationFromIsdk(*push);
}

// ---- callbacks ----

void QVAppManager::userStoryBeginLogin() {
  QV_LOG_ACTION();
  parts_.statusItem->startRefresh();
}

void QVAppManager::userStoryLoginCancle() {
  QV_LOG_ACTION();
  parts_.shell->terminate();
}

void QVAppManager::userProfileModelUserUpdate() {
  QV_LOG_ACTION();
  fetchUserCapAndServices();
}

void QVAppManager::acceptBinderWithId(const std::string& binderId) {
  parts_.statusItem->acceptBinder(binderId);
}

void QVAppManager::declineBinderWithId(const std::string& binderId) {
  parts_.statusItem->rejectBinder(binderId);
}

void QVAppManager::userNotificationCenterOpenTimeline() {
  QV_LOG_ACTION();
  if (parts_.webContent) parts_.webContent->openTimeline();
}

void QVAppManager::openConversationWithBoardSquence(const Json::Value& sequence) {
  QV_LOG_ACTION();
  uint32_t value = 0;
  // A whole number or text is accepted: "42" gives 42, "12ab" gives 12 and "abc" gives 0. Other
  // kinds of value leave 0.
  if (sequence.isIntegral()) {
    value = static_cast<uint32_t>(sequence.asInt64());
  } else if (sequence.isString()) {
    value = static_cast<uint32_t>(std::strtol(sequence.asCString(), nullptr, 10));
  }
  openTopicWithBinderId(parts_.statusItem->binderIdWithSequence(value).value_or(std::string()));
}

void QVAppManager::webContentManagerDidEnterMeet(const std::string&) {
  QV_LOG_ACTION();
  // Entering and leaving are mirror images: whatever is switched on here must be switched off in
  // webContentManagerDidLeaveMeet(), or it outlasts the meeting.
  parts_.shell->updateMenuLogo(0, true);
  parts_.shell->setNotificationsSilent(true);
}

void QVAppManager::webContentManagerDidLeaveMeet(const std::string&) {
  QV_LOG_ACTION();
  parts_.shell->updateMenuLogo(0, false);
  parts_.shell->setNotificationsSilent(false);
}

void QVAppManager::webContentManagerDidBecomeKey() {
  QV_LOG_ACTION();
  parts_.statusItem->otherWindowBecameKey();
}

// The four agent reports are only logged; no state of the manager depends on them.
void QVAppManager::agentStartSuccess(const std::string& uniqueId) {
  QV_LOG_INFO("uniqueId = %s", uniqueId.c_str());
}

void QVAppManager::agentStartFailed(int code, const std::string& message) {
  QV_LOG_INFO("start remote agent failed, code=%d, message=%s", code, message.c_str());
}

void QVAppManager::agentUnregisterSuccess(const std::string& uniqueId) {
  QV_LOG_INFO("uniqueId = %s", uniqueId.c_str());
}

void QVAppManager::agentUnregisterFailed(int code, const std::string& message) {
  QV_LOG_INFO("code=%d message=%s", code, message.c_str());
}

void QVAppManager::autoUpgradeNeedUpdate() {
  QV_LOG_ACTION();
  parts_.statusItem->setEnable(false);
  closeAllOpendWindow();
  parts_.shell->updateDockBadgeWithUnreadFeedCount(0);
}

void QVAppManager::autoUpgradeFailed() {
  QV_LOG_ACTION();
  // Undoes the disabling done by autoUpgradeNeedUpdate(). Of the windows closed there just the
  // timeline is asked for again, and that is dropped unless the user is online.
  parts_.statusItem->setEnable(true);
  openTimeline();
}
