/*
 * Turns what happens in the tray popup into calls on the application manager and its shell. Most
 * user actions go through act, which hides the popup and then runs the action within the same
 * call. Clip and recording go through actOnTheScreen instead, since they depend on what the screen
 * shows once the popup is gone. Page sizes go through resize, which needs the window and header
 * from setPopup and drops a size that belongs to a page not showing. Unread totals go straight to
 * the shell and leave the popup as it is.
 */
#include "app/shell/QVTrayPopupDelegates.h"

#include "app/clip/QVScreenBackdrop.h"
#include "app/shell/QVAppManager.h"
#include "app/shell/QVAppShellParts.h"
#include "base/QvTracerClient.h"

// The manager is kept by reference, so it must outlive this object. hide may be empty: it is
// tested before each use, and the actions then run without hiding.
QVTrayPopupDelegates::QVTrayPopupDelegates(QVAppManager& manager, std::function<void()> hide)
    : manager_(manager), hide_(std::move(hide)) {}

// Until both pointers are set, resize ignores the sizes it is given, and without a window
// actOnTheScreen falls back to act.
void QVTrayPopupDelegates::setPopup(QWidget* window, QVStatusItemPopupTopViewController* header) {
  window_ = window;
  header_ = header;
}

// The order matters: the popup is gone before the action opens anything of its own. The action
// must not be empty, as calling an empty std::function throws.
void QVTrayPopupDelegates::act(const std::function<void()>& action) {
  if (hide_) hide_();
  action();
}

void QVTrayPopupDelegates::resize(QVStatusItemPopupTopViewController::ShowMode mode, QSizeF size) {
  // Hidden too: the page that shows when the popup opens has its size
  // before it opens (the timeline's after a search, once the popup closed).
  if (!window_ || !header_ || header_->showMode() != mode) return;
  // toSize rounds each side to the nearest whole number: 320.6 by 200.4 becomes 321 by 200.
  window_->resize(size.toSize());
}

void QVTrayPopupDelegates::statusItemPopupTopViewControllerOpenPreference(QVStatusItemPopupTopViewController&) {
  act([this] { manager_.openPreferences(); });
}

// Ends the application through the shell, not just the popup.
void QVTrayPopupDelegates::statusItemPopupTopViewControllerClose(QVStatusItemPopupTopViewController&) {
  act([this] { manager_.parts().shell->terminate(); });
}

// Does not go through act, so nothing here hides the popup before the manager is called.
void QVTrayPopupDelegates::statusItemPopupTopViewControllerLogout(QVStatusItemPopupTopViewController&) {
  manager_.statusItemPopupLogout();
}

void QVTrayPopupDelegates::statusItemPopupTopViewControllerOpenWebContent(QVStatusItemPopupTopViewController&) {
  act([this] { manager_.applicationReOpen(); });
}

void QVTrayPopupDelegates::statusItemPopupTopViewControllerResizeContent(QVStatusItemPopupTopViewController&,
                                                                         QSizeF size) {
  // A size from the search page counts only while the header is in search mode; the timeline's
  // size has its own callback below.
  resize(QVStatusItemPopupTopViewController::kSearch, size);
}

void QVTrayPopupDelegates::statusItemPopupViewControllerResizeContent(QVStatusItemPopupViewController&, QSizeF size) {
  // The page's size is under the header's bar.
  resize(QVStatusItemPopupTopViewController::kTimeline, size);
}

void QVTrayPopupDelegates::statusItemPopupViewControllerUnreadCount(QVStatusItemPopupViewController&,
                                                                    int64_t total) {
  // Badge and logo are updated from the same total, so they stay in step. The meeting state is
  // read at this moment, because in a meeting the logo may differ for the same count.
  manager_.parts().shell->updateDockBadgeWithUnreadFeedCount(total);
  manager_.parts().shell->updateMenuLogo(total, manager_.isBeingInMeet());
}

void QVTrayPopupDelegates::actOnTheScreen(std::function<void()> action) {
  // The clip's and the recording's overlays show the screen as it is when
  // they open: not before the popup's place shows what lies under it.
  if (!window_) {
    act(action);
    return;
  }
  // The conditional copies hide_, so the member remains usable for the next action, and puts a
  // function that does nothing in its place when it is empty. The action is moved out and must not
  // be used after this line.
  QVScreenBackdrop::hideThen(*window_, hide_ ? hide_ : [] {}, std::move(action));
}

void QVTrayPopupDelegates::statusItemPopupViewControllerClipScreen(QVStatusItemPopupViewController&) {
  actOnTheScreen([this] { manager_.clipRectangleScreen(); });
}

void QVTrayPopupDelegates::statusItemPopupViewControllerRecordScreen(QVStatusItemPopupViewController&) {
  actOnTheScreen([this] { manager_.recordScreen(); });
}

void QVTrayPopupDelegates::statusItemPopupViewControllerUploadFile(QVStatusItemPopupViewController&) {
  act([this] { manager_.uploadFile(); });
}

void QVTrayPopupDelegates::statusItemPopupViewControllerOpenModel(QVStatusItemPopupViewController&) {
  act([this] { manager_.openMeetModule(); });
}

void QVTrayPopupDelegates::statusItemPopupViewControllerOpenTimeline(QVStatusItemPopupViewController&) {
  act([this] { manager_.openTimeline(); });
}

bool QVTrayPopupDelegates::statusItemPopupViewControllerOpenBinderId(QVStatusItemPopupViewController&,
                                                                     const std::string& id) {
  // The caller needs the manager's answer, which act cannot return, so its hiding step is repeated
  // here.
  if (hide_) hide_();
  return manager_.openTopicWithBinderId(id);
}

void QVTrayPopupDelegates::statusItemPopupViewControllerJoinMeetWithSessionKey(QVStatusItemPopupViewController&,
                                                                               const std::string& key) {
  // The key is captured by copy, so the action does not depend on the caller's string.
  act([this, key] { manager_.joinMeetWithSessionKey(key); });
}

void QVTrayPopupDelegates::statusItemPopupViewControllerStartMeetWithBoardId(QVStatusItemPopupViewController&,
                                                                             const std::string& id) {
  QV_LOG_INFO("start meet of binder %s", id.c_str());
}

void QVTrayPopupDelegates::globalSearchResultViewControllerStartMeetWithEmail(QVGlobalSearchResultViewController&,
                                                                              const std::string& email) {
  act([this, email] { manager_.startMeetWithEmail(email); });
}

void QVTrayPopupDelegates::globalSearchResultViewControllerStartChatWithEmail(QVGlobalSearchResultViewController&,
                                                                              const std::string& email) {
  act([this, email] { manager_.startChatWithEmail(email); });
}

void QVTrayPopupDelegates::globalSearchResultViewControllerOpenToDo(QVGlobalSearchResultViewController&,
                                                                    const std::string& id, int64_t sequence) {
  // The id and the sequence are passed on together and unchanged; nothing here checks them, and
  // the page and feed callbacks below do the same.
  act([this, id, sequence] { manager_.openToDoWithBoardId(id, sequence); });
}

void QVTrayPopupDelegates::globalSearchResultViewControllerOpenPage(QVGlobalSearchResultViewController&,
                                                                    const std::string& id, int64_t sequence) {
  act([this, id, sequence] { manager_.openPageWithBoardId(id, sequence); });
}

void QVTrayPopupDelegates::globalSearchResultViewControllerOpenFeed(QVGlobalSearchResultViewController&,
                                                                    const std::string& id, int64_t sequence) {
  act([this, id, sequence] { manager_.openFeedWithBoardId(id, sequence); });
}

void QVTrayPopupDelegates::globalSearchResultViewControllerOpenTeamWithTeamId(QVGlobalSearchResultViewController&,
                                                                              const std::string& id) {
  act([this, id] { manager_.openTeamWithTeamId(id); });
}
