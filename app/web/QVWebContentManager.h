// The owner of the web-application windows: turns every open and start
// action into its page route, shows it in the one reusable normal window or
// in a meeting window per session key, follows the meeting state the pages
// report (entering and leaving told to its delegate; a window that left its
// meeting hides at once and closes 3 seconds later), and asks before a window
// in a meeting closes. Main thread; the delegate, services and made windows'
// parts must outlive it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/web/QVWebContent.h"
#include "app/web/QVWebContentWindow.h"
#include "app/web/QVWebServices.h"

class QVWebContentManagerDelegate {
 public:
  virtual ~QVWebContentManagerDelegate() = default;
  virtual void webContentManagerDidEnterMeet(const std::string& sessionKey) = 0;
  // The last window in a meeting left it.
  virtual void webContentManagerDidLeaveMeet(const std::string& sessionKey) = 0;
  virtual void webContentManagerDidDidBecomeKey() = 0;
  virtual void closeRingWindowWithSessinKey(const std::string& sessionKey) = 0;
};

class QVWebContentManager final : public QVWebContent, public QVWebContentWindowControllerDelegate {
 public:
  // A new hidden window whose owner is the manager; none when web windows
  // cannot be made (the route is then dropped).
  using WindowFactory = std::function<std::shared_ptr<QVWebContentWindow>(QVWebContentWindowControllerDelegate&)>;
  // Whether the signed-in user owns the meeting of a session key.
  using MeetOwner = std::function<bool(const std::string& sessionKey)>;
  static constexpr int kLeftMeetCloseSeconds = 3;
  static constexpr int64_t kFirstButton = 1000;

  QVWebContentManager(QVWebContentManagerDelegate& delegate, const QVWebServices& services, WindowFactory makeWindow,
                      MeetOwner meetOwner);
  ~QVWebContentManager() override;
  // The binder list's answer: the last meeting binder of the key decides.
  static bool userOwnsMeetInBinderList(const std::string& sessionKey);

  // ---- routes (QVWebContent) ----
  void openTimeline() override;
  void startMeet() override;
  void openBoard(const std::string& binderId) override;
  void openToDo(const std::string& binderId, int64_t sequence) override;
  void openPage(const std::string& binderId, int64_t sequence) override;
  void openFeed(const std::string& binderId, int64_t sequence) override;
  void openTeam(const std::string& teamId) override;
  void startChatWithEmail(const std::string& email) override;
  void startMeetWithEmail(const std::string& email) override;
  void joinMeetWithSessionKey(const std::string& sessionKey) override;
  bool isBingInMeet() const override;
  void closeAllWindow() override;
  void showContentWindows() override;
  void hideDownloadFileListSegmentedControl() override;

  // ---- windows ----
  void redirectToUrl(const std::string& url);
  // An empty key always opens a new meeting window.
  void openMeetWindowWithSessionKey(const std::string& sessionKey, const std::string& url);
  void reloadAllWindow();
  void minimizeAllWindow();
  void deminiaturizeAllWindow();
  bool isFoundNormalWindow() const;
  size_t activeWindowCount() const { return workWindowControllers_.size(); }
  QVWebContentWindow* meetWindowControllerForSessionKey(const std::string& sessionKey) const;
  const std::vector<std::shared_ptr<QVWebContentWindow>>& workWindowControllers() const {
    return workWindowControllers_;
  }

  // ---- QVWebContentWindowControllerDelegate ----
  void webContentWindowControllerMeetStatusChange(QVWebContentWindow& window, uint32_t status,
                                                  const std::string& sessionKey) override;
  bool webContentWindowControllerShouldCloseWinodow(QVWebContentWindow& window) override;
  void webContentWindowControllerWillCloseWinodow(QVWebContentWindow& window) override;
  void webContentWindowControllerWillDidBecomeKey(QVWebContentWindow& window) override;
  void webContentWindowControllerOpenMeetWindowWithRequest(QVWebContentWindow& window, const std::string& url,
                                                           const std::optional<std::string>& storage) override;
  void webContentWindowControllerStartOrJoinMeetWithUrl(QVWebContentWindow& window, const std::string& url) override;

 private:
  std::shared_ptr<QVWebContentWindow> makeWindow(uint32_t meetStatus, bool showToolbar);
  void openRoute(const std::string& url);
  std::shared_ptr<QVWebContentWindow> find(QVWebContentWindow& window) const;

  QVWebContentManagerDelegate& delegate_;
  QVWebServices services_;
  WindowFactory makeWindow_;
  MeetOwner meetOwner_;
  std::vector<std::shared_ptr<QVWebContentWindow>> workWindowControllers_;  // in the order of creation
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
