#include "app/shell/QVAppDelegate.h"

#include <algorithm>
#include <cctype>

#include "app/config/QVLocalizedCustomize.h"
#include "app/desktop/QVUserActicvityManager.h"
#include "app/shell/QVAppManager.h"
#include "app/text/QVLocalizedString.h"
#include "app/text/QVStringExtension.h"
#include "base/QvTracerClient.h"
#include "model/bridge/QVModelWrapper.h"
#include "platform/services/DesktopWorkspace.h"
#include "platform/services/SettingsStore.h"

std::string QVAppDelegate::schemeOf(const std::string& url) {
  const size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return std::string();
  std::string scheme = url.substr(0, colon);
  const bool valid = std::isalpha(static_cast<unsigned char>(scheme[0])) &&
                     std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
                       return std::isalnum(c) || c == '+' || c == '-' || c == '.';
                     });
  if (!valid) return std::string();
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return scheme;
}

std::map<std::string, std::string> QVAppDelegate::queryDictionary(const std::string& url) {
  std::map<std::string, std::string> pairs;
  const size_t question = url.find('?');
  if (question == std::string::npos) return pairs;
  std::string query = url.substr(question + 1);
  query = query.substr(0, query.find('#'));
  size_t start = 0;
  while (start <= query.size()) {
    const size_t end = std::min(query.find('&', start), query.size());
    const std::string pair = query.substr(start, end - start);
    const size_t equals = pair.find('=');
    if (equals != std::string::npos) pairs[pair.substr(0, equals)] = pair.substr(equals + 1);
    start = end + 1;
  }
  return pairs;
}

QVAppDelegate::QVAppDelegate(QVAppManager& manager, std::set<std::string> schemes)
    : manager_(manager), schemes_(std::move(schemes)) {
  manager_.setOnlineListener([this] { askPendingLinks(); });
}

void QVAppDelegate::handleGetURLEvent(const std::string& url) {
  // Only links made for this application; a page or mail link of another
  // scheme never reaches a meeting.
  if (schemes_.count(schemeOf(url)) == 0) return;
  const std::map<std::string, std::string> query = queryDictionary(url);
  const auto action = query.find("action");
  const auto sessionKey = query.find("sessionKey");
  if (action == query.end() || action->second != "meetlist" || sessionKey == query.end()) return;
  pendingSessionKeys_.push_back(sessionKey->second);
  if (!userIsIn()) QV_LOG_INFO("a meeting link waits until the user is online");
  askPendingLinks();
}

void QVAppDelegate::askPendingLinks() {
  // A link that comes while a question is open waits for it: its own
  // question would show over the other one, and answered in the wrong order
  // one meeting ends and another is joined. A link's question open already
  // takes the new link next, in its loop.
  if (asking_ || waitingForQuestions_ || pendingSessionKeys_.empty() || !userIsIn()) return;
  waitingForQuestions_ = true;
  manager_.parts().shell->afterOpenQuestions([this, alive = std::weak_ptr<bool>(alive_)] {
    if (!alive.lock()) return;
    waitingForQuestions_ = false;
    askLinks();
  });
}

void QVAppDelegate::askLinks() {
  asking_ = true;
  while (!pendingSessionKeys_.empty() && userIsIn()) {
    const std::string sessionKey = std::move(pendingSessionKeys_.front());
    pendingSessionKeys_.pop_front();
    // A link alone must not put the user into a meeting; the question says
    // which one: its topic when the user has it, else its id.
    const std::string meetWord = QVLocalizedCustomize::localizedStringWithName("Meet");
    const QVAppManager::Parts& parts = manager_.parts();
    const std::string topic = parts.core ? parts.core->meetTopic(sessionKey) : std::string();
    const int64_t answer = parts.shell->askModal(
        QVStringExtension::stringWithFormat(QVLocalizedString("Do you want to join the %@?"), {meetWord}),
        {QVLocalizedString("Join"), QVLocalizedString("Cancel")},
        topic.empty() ? QVStringExtension::stringWithFormat(QVLocalizedString("%@ ID: %@"), {meetWord, sessionKey})
                      : topic);
    if (answer != kFirstButton) continue;
    // The user left while the question was open (the server ended the
    // session): the link waits for the next user instead of a join that
    // nobody is signed in for.
    if (!userIsIn()) {
      pendingSessionKeys_.push_front(sessionKey);
      break;
    }
    manager_.joinMeetWithSessionKey(sessionKey);
  }
  asking_ = false;
}

bool QVAppDelegate::userIsIn() const {
  // A log-out on its way ends in the signed-out state: a link asked now
  // would be asked over the login window and join nothing.
  return manager_.isOnline() && !manager_.isLoggingOut();
}

void QVAppDelegate::applicationShouldHandleReopen() {
  // A new start is the user asking for the application, whatever the user
  // and network state: the login window while nobody is signed in, else the
  // window the user was in last (Preferences too), else the popup (its
  // window where no tray host shows the item). The content windows a reopen
  // shows would map after the popup window and cover it.
  const QVAppManager::Parts& parts = manager_.parts();
  if (!parts.core || parts.core->currentUserState() == QVAppManager::kUserStateNone) {
    if (QVUserStoryWindow* login = manager_.userStoryWindowController()) login->showWindow();
    return;
  }
  if (parts.shell->bringLastUsedWindowForward()) return;
  if (parts.statusItem->presentWithoutTray()) return;
  manager_.applicationReOpen();
  parts.statusItem->presentPopover();
}

void QVAppDelegate::applicationDidBecomeActive() {
  manager_.showMeetRingWindow();
}

void QVAppDelegate::applicationWillTerminate() {
  QV_LOG_INFO("application will terminate");
  // Uploads end only now that the application ends: a quit that a question
  // cancelled keeps them running.
  manager_.parts().transfers->cancelAllUploadTasks();
  // The core answers "SAVE_CACHE" at once: what it holds (edits made offline
  // and not yet sent among them) is on disk before the cleanup ends it.
  if (const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance()) wrapper->saveCacheToDisk();
  manager_.cleanup();
}

bool QVAppDelegate::applicationShouldTerminate() {
  const bool quit = userAgreesToQuit();
  // Qt's quit asks every window to close before it ends the loop, and a
  // meeting window asked so puts its own question again, loads the end of
  // its meeting and refuses, which cancels the quit. The user has answered:
  // the web windows close as the application closes them, asking nothing.
  const QVAppManager::Parts& parts = manager_.parts();
  if (quit && parts.webContent) parts.webContent->closeAllWindow();
  return quit;
}

bool QVAppDelegate::userAgreesToQuit() {
  const QVAppManager::Parts& parts = manager_.parts();
  if (!parts.core || parts.core->currentUserState() != QVAppManager::kUserStateOnline) return true;
  const std::vector<std::string> buttons = {QVLocalizedString("Quit"), QVLocalizedString("Cancel")};
  bool quit = true;
  const auto ask = [&](const std::string& message) {
    const int64_t answer = parts.shell->askModal(message, buttons, std::string());
    if (answer == kFirstButton) quit = true;
    if (answer == kSecondButton) quit = false;
  };
  if (parts.transfers->uploadIsRunning() || parts.transfers->downloadIsRunning()) {
    ask(QVLocalizedString("Upload or download file is in progress, Do you want to quit?"));
  }
  if (manager_.isBeingInMeet()) {
    ask(QVStringExtension::stringWithFormat(QVLocalizedString("Do you want to end your %@?"),
                                            {QVLocalizedCustomize::localizedStringWithName("Meet")}));
  }
  return quit;
}

QVAppDelegate::~QVAppDelegate() {
  manager_.setOnlineListener(nullptr);
  if (activities_) activities_->qv_unregisterActivityWithType(kMeetHandOffType);
}

void QVAppDelegate::registerMeetHandOff(QVUserActicvityManager& activities) {
  activities_ = &activities;
  activities.qv_registerAnActivityWithType(
      kMeetHandOffType, [this](const QVUserActivity& activity) { handleMeetActivity(activity.userInfo); });
}

void QVAppDelegate::handleMeetActivity(const std::map<std::string, std::string>& userInfo) {
  const auto find = [&userInfo](const char* key) {
    const auto found = userInfo.find(key);
    return found == userInfo.end() ? std::string() : found->second;
  };
  const std::string webUrl = find("sessionWebURL");
  if (webUrl.empty()) {
    manager_.joinMeetWithSessionKey(find("sessionKey"));
    return;
  }
  const std::string scheme = schemeOf(webUrl);
  if (scheme != "http" && scheme != "https") {
    QV_LOG_INFO("handed-off meeting URL of scheme \"%s\" not opened", scheme.c_str());
    return;
  }
  DesktopWorkspace::shared().openUrl(webUrl);
}

bool QVAppDelegate::developerExtrasEnabled(const SettingsStore& settings) {
  return settings.boolValue(kDeveloperExtrasKey);
}
