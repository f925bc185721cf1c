// The application's life-cycle rules, apart from the widgets that deliver the
// events: URL events of the application's own schemes (a meeting joined only
// after the user agrees), reopen and activation, the quit confirmation, the
// hand-off restoration, and the developer-tools switch. Main thread. The
// manager must outlive the delegate.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>

class QVAppManager;
class QVUserActicvityManager;
class SettingsStore;

class QVAppDelegate {
 public:
  // The developer tools of web pages: only this setting turns them on.
  static constexpr char kDeveloperExtrasKey[] = "DeveloperExtras";
  static constexpr int64_t kFirstButton = 1000;
  static constexpr int64_t kSecondButton = 1001;
  // The activity type of a meeting handed off from another device.
  static constexpr char kMeetHandOffType[] = "com.quorvel.desktop.handoff.meet";

  // schemes: the application's own URL schemes (lower case), the only ones
  // whose URL events are looked at. Listens for the manager's online state.
  QVAppDelegate(QVAppManager& manager, std::set<std::string> schemes);
  // Forgets the hand-off type it registered and stops listening.
  ~QVAppDelegate();
  QVAppDelegate(const QVAppDelegate&) = delete;
  QVAppDelegate& operator=(const QVAppDelegate&) = delete;

  // Launch: meetings handed to the application go to handleMeetActivity.
  // The registry must outlive the delegate.
  void registerMeetHandOff(QVUserActicvityManager& activities);

  // "scheme://?action=meetlist&sessionKey=K": after the user agrees, the
  // meeting of K is joined. Every other URL is ignored. A link that comes
  // while the user is not online (the one that started the application
  // among them) waits until the user is, and is asked about once then; one
  // question at a time, in the order the links came, and none while another
  // question of the application is open. A link that waited for a question
  // answered Log Out waits for the next user signed in and online.
  void handleGetURLEvent(const std::string& url);
  size_t pendingLinkCount() const { return pendingSessionKeys_.size(); }
  // A second start of the application: the user's window comes forward.
  void applicationShouldHandleReopen();
  void applicationDidBecomeActive();
  // True to quit now. Online, running transfers and a running meeting each
  // ask; the last answer holds. On true the web windows are closed already,
  // without a question of their own: nothing then holds Qt's quit.
  bool applicationShouldTerminate();
  // The application ends (quit, the desktop's session ending, SIGTERM): the
  // uploads are cancelled, the core writes its cache, then the manager's
  // cleanup ends the core.
  void applicationWillTerminate();
  // A meeting handed off from another device: its web URL (http or https
  // only) opens in the browser, else its session key is joined.
  void handleMeetActivity(const std::map<std::string, std::string>& userInfo);

  static bool developerExtrasEnabled(const SettingsStore& settings);
  // The query's pairs split at "&" and "=", not decoded; a later key wins.
  static std::map<std::string, std::string> queryDictionary(const std::string& url);
  // The URL's scheme in lower case; empty when it has none.
  static std::string schemeOf(const std::string& url);

 private:
  // Asks about the waiting links while the user is online, once no other
  // question of the application is open.
  void askPendingLinks();
  void askLinks();
  // The quit questions; true when the user agrees (or none is asked).
  bool userAgreesToQuit();
  // Online and not logging out: a link may be asked about and joined.
  bool userIsIn() const;

  QVAppManager& manager_;
  std::set<std::string> schemes_;
  QVUserActicvityManager* activities_ = nullptr;
  std::deque<std::string> pendingSessionKeys_;
  bool asking_ = false;
  bool waitingForQuestions_ = false;
  // Dropped with the delegate: work it left waiting for questions is dropped.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
