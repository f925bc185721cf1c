// The user-state machine. The core repeats the current state after every
// network recovery, so each state's steps may run several times in a row.
#include <cinttypes>
#include <utility>

#include "app/config/QVAgentInformation.h"
#include "app/config/QVConfigureManager.h"
#include "app/config/QVLocalizedCustomize.h"
#include "app/shell/QVAppManager.h"
#include "app/text/QVLocalizedString.h"
#include "app/text/QVStringExtension.h"
#include "base/QvTracerClient.h"
#include "platform/MainLoop.h"

void QVAppManager::chanageUserState(uint64_t state) {
  QV_LOG_INFO("state = %" PRIu64, state);
  switch (state) {
    case kUserStateOnline:
      signedOut_ = false;
      applyOnline();
      break;
    case kUserStateOffline:
      signedOut_ = false;
      applyOffline();
      break;
    case kUserStateNone:
      applySignedOut(std::exchange(signedOut_, true));
      break;
    default:
      break;
  }
}

void QVAppManager::applyOnline() {
  startConfiguration();
  // Signed in through the login window: without a tray host nothing else
  // would show that the application is there.
  const bool signedInThroughWindow = userStoryWindow_ && userStoryWindow_->isVisible();
  closeLoginWindow();
  userProfileModel_ = parts_.makeProfile ? parts_.makeProfile() : nullptr;
  fetchUserCapAndServices();
  parts_.statusItem->setEnable(true);
  if (signedInThroughWindow) parts_.statusItem->presentWithoutTray();
  parts_.statusItem->stopRefresh();
  parts_.statusItem->reloadTimeline();
  parts_.statusItem->cleanupSearch();
  const bool firstOnline = !isUserLogin_;
  parts_.shell->autoCheckPluginUpgrade();
  parts_.shell->setupShortcuts();
  parts_.shell->setLogoutMenuTitle(QVStringExtension::stringWithFormat(
      QVLocalizedString("Logout %@..."), {parts_.core ? parts_.core->currentUserName() : std::string()}));
  isUserLogin_ = true;
  // The windows come a turn later, out of the core's report of the state: the
  // timeline's window starts the web engine, which holds the main thread far
  // longer than the report itself, and input that waits gets its turn between
  // the two. What waited for this state may also ask a modal question, which
  // must not open inside the report. The set-up window opens after the
  // timeline, in the same turn, so that it opens over the window the user is in.
  const std::shared_ptr<MainLoop> loop = MainLoop::Current();
  if (!loop) {
    openOnlineWindows(firstOnline);
    sendCrashReports();
    return;
  }
  loop->Post([this, firstOnline, alive = std::weak_ptr<bool>(alive_)] {
    if (!alive.lock() || !isOnline()) return;
    openOnlineWindows(firstOnline);
    sendCrashReports();
    if (onlineListener_) onlineListener_();
  });
}

void QVAppManager::openOnlineWindows(bool firstOnline) {
  if (firstOnline) openTimeline();
  const std::string token = parts_.agent->agentToken();
  const std::string name = parts_.agent->agentName();
  if (!token.empty() && !name.empty()) {
    parts_.agent->startAgent(name, parts_.agent->passWord());
  } else if (!QVAgentInformation::sharedInfomation().disableRemoteAgentWindow()) {
    parts_.agent->showSetUpWindow();
  }
}

void QVAppManager::fetchUserCapAndServices() {
  if (!userProfileModel_) return;
  userProfileModel_->fetchUserCap([](const std::optional<Json::Value>& cap) {
    QVAgentInformation::sharedInfomation().setUserCap(static_cast<uint64_t>(userCapFrom(cap)));
  });
  // A failed request stores an empty dictionary.
  userProfileModel_->fetchGlobalServices([](const Json::Value& services) {
    QVConfigureManager::sharedInstance().setGlobalServicesInfo(servicesInfo(services));
  });
}

void QVAppManager::startConfiguration() {
  // The organisation's words come with the profile, and again with every
  // change of the organisation.
  QVConfigureManager::sharedInstance().initConfiguration([this, alive = std::weak_ptr<bool>(alive_)] {
    // The core reports the organisation read before it has taken it as the
    // user's: the words are read once its report has run its course.
    const std::shared_ptr<MainLoop> loop = MainLoop::Current();
    if (!loop) return;
    loop->Post([this, alive] {
      if (alive.lock()) loadCustomizedWords();
    });
  });
  loadCustomizedWords();
}

void QVAppManager::loadCustomizedWords() {
  QVLocalizedCustomize::loadCustomizedStrings();
  parts_.shell->customizedWordsChanged();
}

void QVAppManager::applyOffline() {
  startConfiguration();
  closeLoginWindow();
  parts_.statusItem->updateText(std::string(), kStatusLogoImage);
}

void QVAppManager::applySignedOut(bool again) {
  // While the state stays signed out one login window serves: a new one would
  // lose what the user has typed into it.
  std::unique_ptr<QVUserStoryWindow> loginWindow;
  if (again) loginWindow = std::move(userStoryWindow_);
  closeAllOpendWindow();
  parts_.statusItem->setEnable(false);
  parts_.shell->updateDockBadgeWithUnreadFeedCount(0);
  parts_.statusItem->cleanupPopup();
  parts_.statusItem->updateText(std::string(), kStatusLogoImage);
  if (loginWindow) {
    userStoryWindow_ = std::move(loginWindow);
  } else if (parts_.makeLoginWindow) {
    userStoryWindow_ = parts_.makeLoginWindow();
  }
  if (userStoryWindow_) userStoryWindow_->showWindow();
  isUserLogin_ = false;
  loggingOut_ = false;
  parts_.shell->setLogoutMenuTitle(QVLocalizedString("Log Out"));
  parts_.agent->clearAll();
  QVAgentInformation::sharedInfomation().clearAll();
  parts_.transfers->deleteDownloadFileList();
  QVConfigureManager::sharedInstance().resetConfiguration();
  QVLocalizedCustomize::resetCustomizedStrings();
  parts_.shell->customizedWordsChanged();
}

void QVAppManager::closeLoginWindow() {
  if (userStoryWindow_ && userStoryWindow_->isVisible()) userStoryWindow_->close();
}

void QVAppManager::closeAllOpendWindow() {
  parts_.capture->reset();
  closeLoginWindow();
  userStoryWindow_.reset();
  parts_.agent->closeSetUpWindow();
  parts_.shell->closePreferences();
  if (parts_.webContent) parts_.webContent->closeAllWindow();
}

int64_t QVAppManager::userCapFrom(const std::optional<Json::Value>& cap) {
  int64_t limit = 0;
  if (cap && cap->isObject()) {
    const Json::Value& size = (*cap)["client_max_body_size"];
    if (size.isIntegral()) {
      limit = size.asInt64();
    } else if (size.isString()) {
      limit = std::strtoll(size.asCString(), nullptr, 10);
    }
  }
  return limit == 0 ? static_cast<int64_t>(QVAgentInformation::kDefaultUserCap) : limit;
}

std::map<std::string, std::string> QVAppManager::servicesInfo(const Json::Value& services) {
  std::map<std::string, std::string> info;
  if (!services.isArray()) return info;
  for (const Json::Value& service : services) {
    if (!service.isObject()) continue;
    const Json::Value& name = service["name"];
    const Json::Value& displayName = service["displayName"];
    if (!name.isString() || !displayName.isString() || name.asString().empty() ||
        displayName.asString().empty()) {
      continue;
    }
    info[name.asString()] = displayName.asString();
  }
  return info;
}
