// What the tray popup's header and pages ask of the application manager:
// each action hides the popup first and then goes to the manager (a clip or
// a recording once the popup's place is drawn anew); sizes are
// applied to the popup, open or not, only while it shows the page that asked;
// the unread total becomes the tray's badge. Main thread; the manager and
// the popup window must outlive it.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

#include "app/popup/QVGlobalSearchResultViewControllerDelegates.h"
#include "app/popup/QVStatusItemPopupTopViewController.h"
#include "app/popup/QVStatusItemPopupViewController.h"

class QVAppManager;

class QVTrayPopupDelegates final : public QVStatusItemPopupTopViewControllerDelegate,
                                   public QVStatusItemPopupViewControllerDelegate,
                                   public QVGlobalSearchResultViewControllerActionDelegate {
 public:
  // hide closes the popup.
  QVTrayPopupDelegates(QVAppManager& manager, std::function<void()> hide);

  // The popup's window and header, once made.
  void setPopup(QWidget* window, QVStatusItemPopupTopViewController* header);

  // ---- header ----
  void statusItemPopupTopViewControllerOpenPreference(QVStatusItemPopupTopViewController&) override;
  void statusItemPopupTopViewControllerClose(QVStatusItemPopupTopViewController&) override;
  void statusItemPopupTopViewControllerLogout(QVStatusItemPopupTopViewController&) override;
  void statusItemPopupTopViewControllerOpenWebContent(QVStatusItemPopupTopViewController&) override;
  void statusItemPopupTopViewControllerResizeContent(QVStatusItemPopupTopViewController&, QSizeF size) override;
  // ---- timeline ----
  void statusItemPopupViewControllerResizeContent(QVStatusItemPopupViewController&, QSizeF size) override;
  void statusItemPopupViewControllerUnreadCount(QVStatusItemPopupViewController&, int64_t total) override;
  void statusItemPopupViewControllerClipScreen(QVStatusItemPopupViewController&) override;
  void statusItemPopupViewControllerRecordScreen(QVStatusItemPopupViewController&) override;
  void statusItemPopupViewControllerUploadFile(QVStatusItemPopupViewController&) override;
  void statusItemPopupViewControllerOpenModel(QVStatusItemPopupViewController&) override;
  void statusItemPopupViewControllerOpenTimeline(QVStatusItemPopupViewController&) override;
  bool statusItemPopupViewControllerOpenBinderId(QVStatusItemPopupViewController&, const std::string& id) override;
  void statusItemPopupViewControllerJoinMeetWithSessionKey(QVStatusItemPopupViewController&,
                                                           const std::string& key) override;
  void statusItemPopupViewControllerStartMeetWithBoardId(QVStatusItemPopupViewController&,
                                                         const std::string& id) override;
  // ---- search results ----
  void globalSearchResultViewControllerStartMeetWithEmail(QVGlobalSearchResultViewController&,
                                                          const std::string& email) override;
  void globalSearchResultViewControllerStartChatWithEmail(QVGlobalSearchResultViewController&,
                                                          const std::string& email) override;
  void globalSearchResultViewControllerOpenToDo(QVGlobalSearchResultViewController&, const std::string& id,
                                                int64_t sequence) override;
  void globalSearchResultViewControllerOpenPage(QVGlobalSearchResultViewController&, const std::string& id,
                                                int64_t sequence) override;
  void globalSearchResultViewControllerOpenFeed(QVGlobalSearchResultViewController&, const std::string& id,
                                                int64_t sequence) override;
  void globalSearchResultViewControllerOpenTeamWithTeamId(QVGlobalSearchResultViewController&,
                                                          const std::string& id) override;

 private:
  // Hides the popup, then runs the action.
  void act(const std::function<void()>& action);
  // Hides the popup, then runs an action that pictures the screen once the
  // popup's place shows what lay under it.
  void actOnTheScreen(std::function<void()> action);
  void resize(QVStatusItemPopupTopViewController::ShowMode mode, QSizeF size);

  QVAppManager& manager_;
  std::function<void()> hide_;
  QPointer<QWidget> window_;
  QPointer<QVStatusItemPopupTopViewController> header_;
};
