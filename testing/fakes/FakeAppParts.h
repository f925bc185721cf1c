// Fakes of everything the application manager drives: each records its calls
// as "part.operation argument" lines in one shared list, in call order, and
// answers from fields a test sets. Main thread.
#pragma once

#include <QString>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/QVAppCore.h"
#include "app/shell/QVAppManager.h"
#include "app/shell/QVAppNeighbours.h"
#include "app/shell/QVAppShellParts.h"
#include "platform/MainLoop.h"

namespace qvfake {

using CallLog = std::vector<std::string>;

// Builds one line such as "web.openBoard b1". An empty argument also drops the space, so openBoard
// with an empty id logs just "web.openBoard", the same line as a call that has no argument.
inline void Record(CallLog& log, const std::string& part, const std::string& what,
                   const std::string& argument = {}) {
  log.push_back(part + "." + what + (argument.empty() ? "" : " " + argument));
}

// The getters read the public fields at the moment of the call and log nothing, so a test can
// change the user or the network state between two steps. Only uploadCrashReportFile leaves a
// line.
class FakeAppCore final : public QVAppCore {
 public:
  explicit FakeAppCore(CallLog& log) : log_(log) {}
  uint64_t userState = 0;
  uint64_t network = 2;
  std::string userName = "Ada Lovelace";
  std::string userId = "U1";
  std::string token = "T1";
  std::map<std::string, std::string> meetTopics;  // meeting key -> topic
  uint64_t currentUserState() const override { return userState; }
  uint64_t networkState() const override { return network; }
  std::string currentUserName() const override { return userName; }
  std::string currentUserId() const override { return userId; }
  std::string userToken() const override { return token; }
  // Kept for the test to answer.
  std::vector<std::function<void(bool sent)>> crashUploads;
  // Returns without an answer: done waits in crashUploads, in call order, until the test calls it
  // with true or false. That lets a test look at the state while an upload is still under way.
  void uploadCrashReportFile(const std::string& path, std::function<void(bool sent)> done) override {
    Record(log_, "core", "uploadCrashReportFile", path);
    crashUploads.push_back(std::move(done));
  }
  // An unknown key gives an empty topic, not an error.
  std::string meetTopic(const std::string& sessionKey) const override {
    const auto found = meetTopics.find(sessionKey);
    return found != meetTopics.end() ? found->second : std::string();
  }

 private:
  // A reference to the list all the parts share, which is what puts calls to different parts in
  // one order. The list must outlive the fake.
  CallLog& log_;
};

// Answers its requests at once with the fields' values.
class FakeAppProfile final : public QVAppProfile {
 public:
  // Takes its own copy of both answers, so changing cap or services in FakeAppParts later reaches
  // only profiles made after the change.
  FakeAppProfile(CallLog& log, std::optional<Json::Value> cap, Json::Value services)
      : log_(log), cap_(std::move(cap)), services_(std::move(services)) {}
  // The handler runs before this call returns, so the caller must have its own state in order
  // before it asks. A cap of nullopt is passed on as it is.
  void fetchUserCap(CapHandler handler) override {
    Record(log_, "profile", "fetchUserCap");
    handler(cap_);
  }
  void fetchGlobalServices(ServicesHandler handler) override {
    Record(log_, "profile", "fetchGlobalServices");
    handler(services_);
  }
  // Unlike the two fetches, this stays open until the test calls logoutDone. A second log-out
  // before that replaces the first one's callback, which then can no longer be answered through
  // this fake.
  void logout(std::function<void(bool loggedOut)> done) override {
    Record(log_, "profile", "logout");
    logoutDone = std::move(done);
  }
  // The last log-out's answer, for the test to give.
  std::function<void(bool loggedOut)> logoutDone;

 private:
  CallLog& log_;
  std::optional<Json::Value> cap_;
  Json::Value services_;
};

// Logs under the part name "login". Visibility is a plain flag: showWindow and showStartFailure
// set it, close clears it, and each call is logged even when the flag does not change.
class FakeUserStoryWindow final : public QVUserStoryWindow {
 public:
  explicit FakeUserStoryWindow(CallLog& log) : log_(log) {}
  void showWindow() override {
    visible_ = true;
    Record(log_, "login", "showWindow");
  }
  bool isVisible() const override { return visible_; }
  void close() override {
    visible_ = false;
    Record(log_, "login", "close");
  }
  // The message is joined to the operation's name instead of passed as the argument, so an empty
  // message leaves a space at the end of the line.
  void showStartFailure(const QString& message) override {
    visible_ = true;
    Record(log_, "login", "showStartFailure " + message.toStdString());
  }

 private:
  CallLog& log_;
  bool visible_ = false;
};

// Stands for both the status item and its popup: its lines begin with "item" or "popup" depending
// on which of the two the call concerns. The is... queries are not logged.
class FakeStatusItem final : public QVStatusItem {
 public:
  explicit FakeStatusItem(CallLog& log) : log_(log) {}
  std::map<uint32_t, std::string> binderIds;  // sequence -> binder id
  bool enabled = false;
  bool refreshing = false;
  bool trayless = false;  // no tray host: the item presents the popup window itself
  void setEnable(bool enable) override {
    enabled = enable;
    Record(log_, "item", "setEnable", enable ? "YES" : "NO");
  }
  bool isEnable() const override { return enabled; }
  void startRefresh() override {
    refreshing = true;
    Record(log_, "item", "startRefresh");
  }
  void stopRefresh() override {
    refreshing = false;
    Record(log_, "item", "stopRefresh");
  }
  bool isRefreshing() const override { return refreshing; }
  // The quotes keep an empty text visible in the log: no text with image "logo" gives
  // "item.updateText '' logo".
  void updateText(const std::string& text, const std::string& image) override {
    Record(log_, "item", "updateText", "'" + text + "' " + image);
  }
  void hidePopover() override { Record(log_, "item", "hidePopover"); }
  // Works as a pair with presentPopover through trayless: with it set only this call logs, without
  // it only presentPopover does. A caller that tries both in turn therefore leaves exactly one
  // line, which tells how the popup was shown.
  bool presentWithoutTray() override {
    if (!trayless) return false;
    Record(log_, "item", "presentWithoutTray");
    return true;
  }
  void presentPopover() override {
    if (!trayless) Record(log_, "item", "presentPopover");
  }
  // The logged name is shorter than the method's: expect "popup.reload".
  void reloadTimeline() override { Record(log_, "popup", "reload"); }
  void cleanupSearch() override { Record(log_, "popup", "cleanupSearch"); }
  void cleanupPopup() override { Record(log_, "popup", "cleanup"); }
  void acceptBinder(const std::string& binderId) override { Record(log_, "popup", "acceptBinder", binderId); }
  void rejectBinder(const std::string& binderId) override { Record(log_, "popup", "rejectBinder", binderId); }
  std::optional<std::string> binderIdWithSequence(uint32_t sequence) const override {
    const auto found = binderIds.find(sequence);
    if (found == binderIds.end()) return std::nullopt;
    return found->second;
  }

 private:
  CallLog& log_;
};

// The running flags, the task count and the file list are independent fields; a test that wants a
// running download with two tasks must set both downloading and downloadTasks.
class FakeTransfers final : public QVTransfers {
 public:
  explicit FakeTransfers(CallLog& log) : log_(log) {}
  bool uploading = false;
  bool downloading = false;
  size_t downloadTasks = 0;
  // nullopt means there is no list, which differs from a list with no records.
  std::optional<std::vector<QVDownloadRecord>> fileList;
  bool uploadIsRunning() const override { return uploading; }
  // Clears the flag as well, so uploadIsRunning answers false right after the cancel. Downloads
  // are left alone.
  void cancelAllUploadTasks() override {
    uploading = false;
    Record(log_, "transfers", "cancelAllUploadTasks");
  }
  bool downloadIsRunning() const override { return downloading; }
  size_t downloadTaskCount() const override { return downloadTasks; }
  std::optional<std::vector<QVDownloadRecord>> fetchFileList() const override { return fileList; }
  // Logged even when there is no list. Removes every record of that name; a list that loses its
  // last record stays an empty list and does not become nullopt.
  void deleteFromFileListWithFileName(const std::string& name) override {
    Record(log_, "transfers", "deleteFromFileList", name);
    if (!fileList) return;
    std::erase_if(*fileList, [&name](const QVDownloadRecord& record) { return record.fileName == name; });
  }
  void deleteDownloadFileList() override {
    Record(log_, "transfers", "deleteDownloadFileList");
    fileList.reset();
  }
  void uploadFile() override { Record(log_, "transfers", "uploadFile"); }
  void showUploadWindowToFront() override { Record(log_, "transfers", "showUploadWindowToFront"); }

 private:
  CallLog& log_;
};

class FakeScreenCapture final : public QVScreenCapture {
 public:
  explicit FakeScreenCapture(CallLog& log) : log_(log) {}
  void startCapture() override { Record(log_, "capture", "startCapture"); }
  void startRecordScreen() override { Record(log_, "capture", "startRecordScreen"); }
  void reset() override { Record(log_, "capture", "reset"); }
  void showUploadWindowsToFront() override { Record(log_, "capture", "showUploadWindowsToFront"); }

 private:
  CallLog& log_;
};

// startAgent and unregisterAgent only log: the token, name and password change only when the test
// sets them or clearAll empties them.
class FakeRemoteAgent final : public QVRemoteAgentService {
 public:
  explicit FakeRemoteAgent(CallLog& log) : log_(log) {}
  std::string token, name, password;
  std::string agentToken() const override { return token; }
  std::string agentName() const override { return name; }
  std::string passWord() const override { return password; }
  void startAgent(const std::string& agentName, const std::string& passcode) override {
    Record(log_, "agent", "startAgent", agentName + " " + passcode);
  }
  void unregisterAgent() override { Record(log_, "agent", "unregisterAgent"); }
  void clearAll() override {
    token.clear();
    name.clear();
    password.clear();
    Record(log_, "agent", "clearAll");
  }
  void showSetUpWindow() override { Record(log_, "agent", "showSetUpWindow"); }
  void closeSetUpWindow() override { Record(log_, "agent", "closeSetUpWindow"); }

 private:
  CallLog& log_;
};

// Opening, starting or joining a meeting only logs; inMeet stays as the test set it. Calls with
// two values log them separated by a space, as in "web.openToDo b1 7".
class FakeWebContent final : public QVWebContent {
 public:
  explicit FakeWebContent(CallLog& log) : log_(log) {}
  bool inMeet = false;
  void openTimeline() override { Record(log_, "web", "openTimeline"); }
  void startMeet() override { Record(log_, "web", "startMeet"); }
  void openBoard(const std::string& binderId) override { Record(log_, "web", "openBoard", binderId); }
  void openToDo(const std::string& binderId, int64_t sequence) override {
    Record(log_, "web", "openToDo", binderId + " " + std::to_string(sequence));
  }
  void openPage(const std::string& binderId, int64_t sequence) override {
    Record(log_, "web", "openPage", binderId + " " + std::to_string(sequence));
  }
  void openFeed(const std::string& binderId, int64_t sequence) override {
    Record(log_, "web", "openFeed", binderId + " " + std::to_string(sequence));
  }
  void openTeam(const std::string& teamId) override { Record(log_, "web", "openTeam", teamId); }
  void startChatWithEmail(const std::string& email) override {
    Record(log_, "web", "startChatWithEmail", email);
  }
  void startMeetWithEmail(const std::string& email) override {
    Record(log_, "web", "startMeetWithEmail", email);
  }
  void joinMeetWithSessionKey(const std::string& key) override {
    Record(log_, "web", "joinMeetWithSessionKey", key);
  }
  bool isBingInMeet() const override { return inMeet; }
  void closeAllWindow() override { Record(log_, "web", "closeAllWindow"); }
  void showContentWindows() override { Record(log_, "web", "showContentWindows"); }
  // Logged under a shorter name than the method's: "web.hideDownloadControl".
  void hideDownloadFileListSegmentedControl() override { Record(log_, "web", "hideDownloadControl"); }

 private:
  CallLog& log_;
};

// Every line ends with the name given at construction, so a test can tell which of several rings
// was shown or closed.
class FakeRingWindow final : public QVMeetRingWindow {
 public:
  FakeRingWindow(CallLog& log, std::string name) : log_(log), name_(std::move(name)) {}
  void showMeetRingWindow() override { Record(log_, "ring", "show", name_); }
  void closeMeetRingWindow() override { Record(log_, "ring", "close", name_); }
  void orderFront() override { Record(log_, "ring", "orderFront", name_); }

 private:
  CallLog& log_;
  std::string name_;
};

// The questions are the part with logic: askModal counts the open ones, and afterOpenQuestions
// holds work back while the count is above zero. Nothing blocks; whileAsking takes the place of
// the user's delay.
class FakeShellParts final : public QVShellParts {
 public:
  explicit FakeShellParts(CallLog& log) : log_(log) {}
  int64_t answer = QVAppManager::kFirstButton;  // to every question not in answers
  // Taken when a question closes, not when it opens. With answers {1, 2} and a second question
  // asked from whileAsking, the inner question gets 1 and the outer one 2.
  std::deque<int64_t> answers;                  // to the next questions, in turn
  // Runs while a question is open, as the events a modal loop delivers.
  std::function<void()> whileAsking;
  bool windowUsed = false;  // a window the user was in is still shown
  std::string crashFile;
  std::vector<std::string> unsentCrashFiles;
  int ringsMade = 0;
  // The count runs over all rings, so a second ring for the same binder and key is "b1/k1#2". The
  // caller owns the window.
  std::unique_ptr<QVMeetRingWindow> makeRingWindow(const QVNotificationUserInfoModel& model) override {
    // Named by binder, key and order of making: "b1/k1#1".
    return std::make_unique<FakeRingWindow>(
        log_, model.binderId + "/" + model.sessionKey + "#" + std::to_string(++ringsMade));
  }
  int64_t askModal(const std::string& message, const std::vector<std::string>& buttons,
                   const std::string& informative) override {
    // Message "Quit?", buttons "OK" and "Cancel" and informative "Busy" log as "shell.ask Quit?
    // [OK] [Cancel] (Busy)".
    std::string all = message;
    for (const std::string& button : buttons) all += " [" + button + "]";
    if (!informative.empty()) all += " (" + informative + ")";
    Record(log_, "shell", "ask", all);
    // Raised before the events run, so that work they pass to afterOpenQuestions is queued instead
    // of run at once.
    ++open_;
    // The hook is emptied before it runs; otherwise a question asked by the events would run them
    // again without end. A test sets it anew for each question.
    if (const std::function<void()> events = std::exchange(whileAsking, nullptr)) events();
    // As the alerts do: what waited for the questions runs from the main
    // loop once the last one is answered.
    if (--open_ == 0 && !afterQuestions_.empty()) {
      // Posted, not called here, so the asker gets its answer before the waiting work runs. The
      // test must let the main loop turn to see that work, and this object must still exist then.
      MainLoop::Current()->Post([this] {
        // The list is swapped out first, so work that queues more does not change the vector being
        // walked.
        for (std::function<void()>& work : std::exchange(afterQuestions_, {})) work();
      });
    }
    if (answers.empty()) return answer;
    const int64_t next = answers.front();
    answers.pop_front();
    return next;
  }
  // Logs only when there is a window to bring forward; a refusal leaves no line.
  bool bringLastUsedWindowForward() override {
    if (windowUsed) Record(log_, "shell", "lastUsedWindowForward");
    return windowUsed;
  }
  // With no question open the work runs before this returns; otherwise it waits, and runs in the
  // order it was queued.
  void afterOpenQuestions(std::function<void()> work) override {
    if (open_ == 0) {
      work();
    } else {
      afterQuestions_.push_back(std::move(work));
    }
  }
  void showPreferences() override { Record(log_, "shell", "showPreferences"); }
  void closePreferences() override { Record(log_, "shell", "closePreferences"); }
  void showAboutWindow() override { Record(log_, "shell", "showAboutWindow"); }
  void showServerSettingWindow() override { Record(log_, "shell", "showServerSettingWindow"); }
  void startAutoUpgrade() override { Record(log_, "shell", "startAutoUpgrade"); }
  void startManualUprgade() override { Record(log_, "shell", "startManualUprgade"); }
  void autoCheckPluginUpgrade() override { Record(log_, "shell", "autoCheckPluginUpgrade"); }
  void setupShortcuts() override { Record(log_, "shell", "setupShortcuts"); }
  void updateDockBadgeWithUnreadFeedCount(int64_t count) override {
    Record(log_, "shell", "dockBadge", std::to_string(count));
  }
  // For example "shell.menuLogo 3 inMeet", or "shell.menuLogo 3" outside a meeting.
  void updateMenuLogo(int64_t count, bool inMeet) override {
    Record(log_, "shell", "menuLogo", std::to_string(count) + (inMeet ? " inMeet" : ""));
  }
  void setLogoutMenuTitle(const std::string& title) override { Record(log_, "shell", "logoutTitle", title); }
  void customizedWordsChanged() override { Record(log_, "shell", "customizedWords"); }
  void setNotificationsSilent(bool silent) override {
    Record(log_, "shell", "silent", silent ? "YES" : "NO");
  }
  // Only the number of the push's members is logged, not what they hold.
  void createNotificationFromIsdk(const Json::Value& push) override {
    Record(log_, "shell", "notification", std::to_string(push.size()));
  }
  void enableCrashCatcher() override { Record(log_, "shell", "enableCrashCatcher"); }
  std::string archiveLastCrashReport() override { return crashFile; }
  std::vector<std::string> unsentCrashReports() override { return unsentCrashFiles; }
  // Does not take the path out of unsentCrashFiles; a test that asks for the unsent reports again
  // gets the same list unless it changes it.
  void crashReportSent(const std::string& path) override { Record(log_, "shell", "crashReportSent", path); }
  void terminate() override { Record(log_, "shell", "terminate"); }

 private:
  CallLog& log_;
  int open_ = 0;
  std::vector<std::function<void()>> afterQuestions_;
};

// One of each, wired into the manager's parts; profiles answer with cap and
// services.
struct FakeAppParts {
  // Must stay the first member: members are built in the order they are declared and destroyed in
  // reverse, so the list exists for as long as the fakes that refer to it.
  CallLog log;
  FakeAppCore core{log};
  FakeStatusItem statusItem{log};
  FakeTransfers transfers{log};
  FakeScreenCapture capture{log};
  FakeRemoteAgent agent{log};
  FakeWebContent webContent{log};
  FakeShellParts shell{log};
  std::optional<Json::Value> cap;
  Json::Value services{Json::arrayValue};
  int profilesMade = 0;
  std::shared_ptr<FakeAppProfile> profile;  // the last made
  int loginWindowsMade = 0;

  // Hands out the addresses of the members and factories that capture this, so this struct must
  // stay in place and outlive whatever uses the parts.
  QVAppManager::Parts parts(const std::string& downloadsPath = std::string()) {
    QVAppManager::Parts parts;
    parts.core = &core;
    // Reads cap and services at each call, so a test sets them before the manager makes the
    // profile. The profile is kept here too, to let the test reach its logoutDone.
    parts.makeProfile = [this]() -> std::shared_ptr<QVAppProfile> {
      ++profilesMade;
      profile = std::make_shared<FakeAppProfile>(log, cap, services);
      return profile;
    };
    // The window goes to the caller and no pointer to it is kept; a test follows it through the
    // "login" lines and loginWindowsMade.
    parts.makeLoginWindow = [this] {
      ++loginWindowsMade;
      return std::make_unique<FakeUserStoryWindow>(log);
    };
    parts.statusItem = &statusItem;
    parts.webContent = &webContent;
    parts.transfers = &transfers;
    parts.capture = &capture;
    parts.agent = &agent;
    parts.shell = &shell;
    parts.downloadsPath = downloadsPath;
    return parts;
  }
  // The calls since the last Take.
  CallLog Take() { return std::exchange(log, CallLog()); }
};

}  // namespace qvfake
