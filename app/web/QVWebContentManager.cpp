/*
 * Decides which window shows a route and keeps the list of open web windows in step with their
 * meetings. Ordinary routes end in redirectToUrl, which reuses the first window outside a meeting
 * or makes one; meeting routes go through openMeetWindowWithSessionKey, which puts the plug-in
 * check first. Windows report back through the webContentWindowController methods, and those
 * reports drive the delegate, the delayed close and the removal from workWindowControllers_. The
 * decisions rest on each window's meetState(), which must be up to date before the window reports
 * a status.
 */
#include "app/web/QVWebContentManager.h"

#include <QUrl>
#include <chrono>

#include "app/config/QVConfigureManager.h"
#include "app/config/QVLocalizedCustomize.h"
#include "app/text/QVLocalizedString.h"
#include "app/text/QVStringExtension.h"
#include "app/web/QVWebPolicy.h"
#include "app/web/QVWebRoutes.h"
#include "base/QvTracerClient.h"
#include "model/binder/QVBinder.h"
#include "model/binder/QVBinderListModel.h"
#include "model/binder/QVBinderListModelImp.h"
#include "model/binder/QVMeetBinder.h"
#include "platform/MainLoop.h"

namespace {

// The key is looked up with its %@ still in place and the word is filled in afterwards: "%@
// ended." with Meet gives "Meet ended."
std::string Localized(const std::string& key, const std::string& meetWord) {
  return QVStringExtension::stringWithFormat(QVLocalizedString(key), {meetWord});
}

void LogRoute(const std::string& url) { QV_LOG_INFO("call web API: %s", QVWebPolicy::loggableUrl(url).c_str()); }

}  // namespace

QVWebContentManager::QVWebContentManager(QVWebContentManagerDelegate& delegate, const QVWebServices& services,
                                         WindowFactory makeWindow, MeetOwner meetOwner)
    : delegate_(delegate),
      services_(services),
      makeWindow_(std::move(makeWindow)),
      meetOwner_(std::move(meetOwner)) {}

QVWebContentManager::~QVWebContentManager() { *alive_ = false; }

// Walks the whole list without stopping at a match, so a later binder with the same key overrides
// an earlier one. No match gives false, and a meeting binder without a key compares as the empty
// string.
bool QVWebContentManager::userOwnsMeetInBinderList(const std::string& sessionKey) {
  bool owner = false;
  const std::shared_ptr<QVBinderListModel> list = QVBinderListModel::initWithDelegate(nullptr);
  for (const std::shared_ptr<QVBinder>& binder : (*list)->binders()) {
    if (!binder || !binder->isMeet()) continue;
    const std::shared_ptr<QVMeetBinder> meet = binder->toMeetBinder();
    if (meet && meet->meetSessionKey().value_or("") == sessionKey) owner = binder->isOwner();
  }
  return owner;
}

// ---- routes ----

void QVWebContentManager::openRoute(const std::string& url) {
  LogRoute(url);
  redirectToUrl(url);
}

void QVWebContentManager::openTimeline() { openRoute(QVWebRoutes::timeline()); }

void QVWebContentManager::openBoard(const std::string& binderId) {
  QV_LOG_INFO("binderId :%s", binderId.c_str());
  redirectToUrl(QVWebRoutes::board(binderId));
}

void QVWebContentManager::openToDo(const std::string& binderId, int64_t sequence) {
  openRoute(QVWebRoutes::toDo(binderId, sequence));
}

void QVWebContentManager::openPage(const std::string& binderId, int64_t sequence) {
  openRoute(QVWebRoutes::page(binderId, sequence));
}

void QVWebContentManager::openFeed(const std::string& binderId, int64_t sequence) {
  openRoute(QVWebRoutes::feed(binderId, sequence));
}

void QVWebContentManager::openTeam(const std::string& teamId) { openRoute(QVWebRoutes::team(teamId)); }

void QVWebContentManager::startChatWithEmail(const std::string& email) { openRoute(QVWebRoutes::startChat(email)); }

void QVWebContentManager::joinMeetWithSessionKey(const std::string& sessionKey) {
  openMeetWindowWithSessionKey(sessionKey, QVWebRoutes::joinMeet(sessionKey));
}

void QVWebContentManager::startMeetWithEmail(const std::string& email) {
  openMeetWindowWithSessionKey(std::string(), QVWebRoutes::startMeetWithEmail(email));
}

void QVWebContentManager::startMeet() { openMeetWindowWithSessionKey(std::string(), QVWebRoutes::startMeet()); }

// ---- windows ----

std::shared_ptr<QVWebContentWindow> QVWebContentManager::makeWindow(uint32_t meetStatus, bool showToolbar) {
  std::shared_ptr<QVWebContentWindow> window = makeWindow_(*this);
  if (!window) return nullptr;
  // The status is set before the window is shown, and the window joins the list before the caller
  // loads a URL, so a report from its page finds it there.
  window->meetState().meetStatus = meetStatus;
  window->showWindow();
  window->setShowToolbar(showToolbar);
  workWindowControllers_.push_back(window);
  return window;
}

void QVWebContentManager::redirectToUrl(const std::string& url) {
  QV_LOG_INFO("redirect to %s", QVWebPolicy::loggableUrl(url).c_str());
  // makeWindow sets meetStatus but not isInMeet, so a new meeting window counts as a normal one
  // until its page reports, and an ordinary route can take it over.
  for (const std::shared_ptr<QVWebContentWindow>& window : workWindowControllers_) {
    if (!window->meetState().isInMeet) {
      window->showWindow();
      window->redirectToUrl(url);
      return;
    }
  }
  if (const auto window = makeWindow(QVWebMeetStatusNone, true)) window->loadPageWithUrl(url);
}

void QVWebContentManager::openMeetWindowWithSessionKey(const std::string& sessionKey, const std::string& url) {
  LogRoute(url);
  // The second callback captures a bare this, so it may run only while the first still answers
  // true. alive_ goes with the manager, and the weak pointer then expires.
  services_.afterPluginCheck([alive = std::weak_ptr<bool>(alive_)] { return !alive.expired(); },
                             [this, sessionKey, url] {
                               // Looked up after the check rather than before it, so a window that
                               // entered this meeting in the meantime is shown instead of doubled.
                               if (!sessionKey.empty()) {
                                 if (QVWebContentWindow* window = meetWindowControllerForSessionKey(sessionKey)) {
                                   window->showWindow();
                                   return;
                                 }
                               }
                               if (const auto window = makeWindow(QVWebMeetStatusStart, false)) {
                                 window->loadPageWithUrl(url);
                               }
                             });
}

void QVWebContentManager::showContentWindows() {
  QV_LOG_INFO("show content windows");
  if (workWindowControllers_.empty() || !isFoundNormalWindow()) {
    openTimeline();
    return;
  }
  for (const std::shared_ptr<QVWebContentWindow>& window : workWindowControllers_) {
    // A window that has left its meeting may be hidden and waiting for its delayed close; showing
    // it would bring a finished meeting back on screen.
    const uint32_t status = window->meetState().meetStatus;
    if (status == QVWebMeetStatusLeave || status == QVWebMeetStatusEnd || status == QVWebMeetStatusLeaveAsEnded) {
      continue;
    }
    if (window->isVisible()) {
      window->makeKeyAndOrderFront();
    } else {
      window->showWindow();
    }
  }
}

void QVWebContentManager::closeAllWindow() {
  // close() can call back into webContentWindowControllerWillCloseWinodow, which erases from
  // workWindowControllers_. Looping over a copy keeps the iteration valid and the windows alive
  // until the last one is closed.
  const auto snapshot = workWindowControllers_;
  for (const std::shared_ptr<QVWebContentWindow>& window : snapshot) window->close();
  workWindowControllers_.clear();
}

void QVWebContentManager::reloadAllWindow() {
  for (const auto& window : workWindowControllers_) window->reload();
}

void QVWebContentManager::minimizeAllWindow() {
  for (const auto& window : workWindowControllers_) window->miniaturize();
}

void QVWebContentManager::deminiaturizeAllWindow() {
  for (const auto& window : workWindowControllers_) window->deminiaturize();
}

void QVWebContentManager::hideDownloadFileListSegmentedControl() {
  for (const auto& window : workWindowControllers_) {
    if (!window->meetState().isInMeet) window->hideDownloadFileListSegmentedControl();
  }
}

bool QVWebContentManager::isBingInMeet() const {
  for (const auto& window : workWindowControllers_) {
    if (window->meetState().isInMeet) return true;
  }
  return false;
}

bool QVWebContentManager::isFoundNormalWindow() const {
  for (const auto& window : workWindowControllers_) {
    if (!window->meetState().isInMeet) return true;
  }
  return false;
}

// The last match wins. The list keeps ownership, so the pointer must not be used once the window
// has been removed.
QVWebContentWindow* QVWebContentManager::meetWindowControllerForSessionKey(const std::string& sessionKey) const {
  QVWebContentWindow* found = nullptr;
  for (const auto& window : workWindowControllers_) {
    if (window->meetState().isInMeet && window->meetState().sessionKey == sessionKey) found = window.get();
  }
  return found;
}

// Turns the bare reference a window reports with into the shared pointer held here, which is
// needed to watch the window weakly. Null when it is no longer listed.
std::shared_ptr<QVWebContentWindow> QVWebContentManager::find(QVWebContentWindow& window) const {
  for (const auto& held : workWindowControllers_) {
    if (held.get() == &window) return held;
  }
  return nullptr;
}

// ---- what the windows report ----

void QVWebContentManager::webContentWindowControllerMeetStatusChange(QVWebContentWindow& window, uint32_t status,
                                                                     const std::string& sessionKey) {
  QV_LOG_INFO("meet status %u, sessionKey=%s", status, sessionKey.c_str());
  if (status == QVWebMeetStatusStart || status == QVWebMeetStatusJoin) {
    delegate_.webContentManagerDidEnterMeet(sessionKey);
    delegate_.closeRingWindowWithSessinKey(sessionKey);
    return;
  }
  if (!workWindowControllers_.empty()) {
    window.orderOut();
    if (status == QVWebMeetStatusLeaveAsEnded && services_.desktop) {
      const std::string meet = QVLocalizedCustomize::localizedStringWithName("Meet");
      services_.desktop->showModleMessage(Localized("%@ ended.", meet), Localized("%@ End", meet));
    }
    // The window closes later; the manager may have dropped it by then.
    std::weak_ptr<QVWebContentWindow> held = find(window);
    MainLoop::Current()->PostDelayed(std::chrono::seconds(kLeftMeetCloseSeconds), [held] {
      // lock() keeps the window alive through close(), even when closing drops the list's own
      // pointer to it.
      if (const auto window = held.lock()) window->close();
    });
  }
  // Relies on the reporting window having cleared isInMeet already. With A and B both in meetings,
  // A leaving tells the delegate nothing; once B ends too, the delegate gets one leave, with B's
  // key.
  if (!isBingInMeet()) delegate_.webContentManagerDidLeaveMeet(sessionKey);
}

// Returns true only when no question is needed: outside a meeting, or in one without a session key
// to build a route from. Agreeing to end or leave still returns false, because the window has to
// stay to load the route that does it.
bool QVWebContentManager::webContentWindowControllerShouldCloseWinodow(QVWebContentWindow& window) {
  QVWebMeetState& state = window.meetState();
  QV_LOG_INFO("should close, in meet=%d", state.isInMeet ? 1 : 0);
  if (!state.isInMeet || state.sessionKey.empty()) return true;
  // The starter is known from the status alone. Otherwise meetOwner_ decides, and an empty
  // function counts as not the owner, so a joiner who owns the meeting is also asked about ending
  // it.
  const bool ends = state.meetStatus == QVWebMeetStatusStart || (meetOwner_ && meetOwner_(state.sessionKey));
  const std::string meet = QVLocalizedCustomize::localizedStringWithName("Meet");
  const std::string message = ends ? Localized("Do you want to end your %@?", meet)
                                   : Localized("Do you want to leave the %@?", meet);
  const std::string button = QVLocalizedString(ends ? "End" : "Leave");
  // Without a desktop service the answer is 0, which is not kFirstButton, so the window stays open
  // and in its meeting.
  const int64_t answer =
      services_.desktop ? services_.desktop->askModal(message, {button, QVLocalizedString("Cancel")}) : 0;
  if (answer != kFirstButton) return false;
  const std::string route = ends ? QVWebRoutes::endMeet(state.sessionKey) : QVWebRoutes::leaveMeet(state.sessionKey);
  LogRoute(route);
  window.loadPageWithUrl(route);
  // With other windows open, this one is hidden at once and marked as out of its meeting, so
  // isBingInMeet no longer counts it. A sole window stays visible, its state unchanged, while the
  // route loads.
  if (workWindowControllers_.size() > 1) {
    state.isInMeet = false;
    state.meetStatus = ends ? QVWebMeetStatusEnd : QVWebMeetStatusLeave;
    window.orderOut();
  }
  return false;
}

void QVWebContentManager::webContentWindowControllerWillCloseWinodow(QVWebContentWindow& window) {
  // Erasing may release the last reference to the window, so it must not be touched after this.
  std::erase_if(workWindowControllers_, [&window](const auto& held) { return held.get() == &window; });
}

void QVWebContentManager::webContentWindowControllerWillDidBecomeKey(QVWebContentWindow&) {
  delegate_.webContentManagerDidDidBecomeKey();
}

void QVWebContentManager::webContentWindowControllerOpenMeetWindowWithRequest(
    QVWebContentWindow&, const std::string& url, const std::optional<std::string>& storage) {
  if (const auto window = makeWindow(QVWebMeetStatusStart, false)) window->loadPageWithURLRequest(url, storage);
}

void QVWebContentManager::webContentWindowControllerStartOrJoinMeetWithUrl(QVWebContentWindow& window,
                                                                           const std::string& url) {
  const QUrl link(QString::fromStdString(url));
  const QUrl opener(QString::fromStdString(window.pageUrl()));
  if (!services_.desktop) return;
  // Both the link and the page asking must be of the server's origin before the user id and token
  // are added. Testing the link alone would let a foreign page start a signed-in meeting; testing
  // the page alone would hand the token to a foreign host.
  if (QVWebPolicy::isServerOrigin(link) && QVWebPolicy::isServerOrigin(opener)) {
    QVConfigureManager& configure = QVConfigureManager::sharedInstance();
    services_.desktop->openMeetWithBrowser(url + "&c_user=" + configure.userId() + "&token=" + configure.userToken());
  } else {
    QV_LOG_WARN("meeting link outside the server opened without credentials: %s",
                QVWebPolicy::loggableUrl(url).c_str());
    services_.desktop->openMeetWithBrowser(url);
  }
}
