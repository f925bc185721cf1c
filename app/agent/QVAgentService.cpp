#include "app/agent/QVAgentService.h"

#include <pwd.h>
#include <unistd.h>

#include <QApplication>
#include <QMainWindow>
#include <QWindow>

#include "app/agent/QVAgentFolderTable.h"
#include "app/agent/QVAgentManager.h"
#include "app/agent/QVSetUpAgentWindowController.h"
#include "app/config/QVAgentInformation.h"
#include "app/text/QVLocalizedString.h"
#include "app/uikit/QVColorExtension.h"
#include "base/QvTracerClient.h"

namespace {

// The web window the user works in: the active one when it is a main window,
// else the first main window that shows; null when none shows. Only the web
// windows are main windows. The popup or a dialog that happens to be active
// is no owner: centred on a small window, the set-up window's buttons can
// fall off the screen.
QWidget* WorkWindow() {
  QWidget* active = QApplication::activeWindow();
  if (qobject_cast<QMainWindow*>(active)) return active;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible() && qobject_cast<QMainWindow*>(window)) return window;
  }
  return nullptr;
}

}  // namespace

QVAgentService::QVAgentService(SettingsStore& settings, SecretStore& secrets, std::string registrationId)
    : remoteAgent_(settings, secrets), agentManager_(QVAgentManager::make(remoteAgent_, std::move(registrationId))) {}

QVAgentService::~QVAgentService() = default;

void QVAgentService::startAgent(const std::string& name, const std::string& passcode) {
  start(name, passcode, reports_);
}

void QVAgentService::start(const std::string& name, const std::string& passcode,
                           const std::weak_ptr<QVAgentManagerDelegate>& delegate) {
  if (passcode.empty() && remoteAgent_.passWordUnreadable()) {
    QV_LOG_ERROR("the agent is not started: its access code cannot be read");
    if (const auto listener = delegate.lock())
      listener->agentManagerStartAgentFailed(*agentManager_, 0, "the access code cannot be read");
    return;
  }
  agentManager_->startAgentWithName(name, passcode, delegate);
}

void QVAgentService::unregisterAgent() { agentManager_->unregisterAgentWithDelegate(reports_); }

void QVAgentService::showSetUpWindow() {
  QVSetUpAgentWindowController::Parts parts;
  parts.startAgent = [this](const std::string& name, const std::string& passcode,
                            const std::weak_ptr<QVAgentManagerDelegate>& delegate) { start(name, passcode, delegate); };
  parts.chooseFolders = [this] { return QVAgentFolderTable::chooseFolders(setUpWindow_.get(), "Add folder"); };
  parts.setDisableRemoteAgentWindow = [] { QVAgentInformation::sharedInfomation().setDisableRemoteAgentWindow(true); };
  const passwd* user = getpwuid(getuid());
  parts.loginName = user && user->pw_name ? user->pw_name : "";
  parts.darkMode = QVColorExtension::isDarkMode();
  // It belongs to the web window the user works in (the timeline, after the
  // first sign-in): it stays over that window and opens centred on it;
  // without one it opens on its own, centred on the screen. Not a child
  // widget, as this service owns it.
  setUpWindow_.reset();
  QWidget* owner = WorkWindow();
  setUpWindow_ = std::make_unique<QVSetUpAgentWindowController>(remoteAgent_, std::move(parts));
  if (owner) {
    setUpWindow_->winId();
    setUpWindow_->windowHandle()->setTransientParent(owner->windowHandle());
  }
  setUpWindow_->show();
}

void QVAgentService::closeSetUpWindow() {
  if (setUpWindow_) setUpWindow_->close();
  setUpWindow_.reset();
}

void QVAgentService::Reports::agentManagerStartAgentSuccess(QVAgentManager& manager, const std::string&) {
  if (appManager) appManager->agentStartSuccess(manager.uniqueId());
}

void QVAgentService::Reports::agentManagerStartAgentFailed(QVAgentManager&, int code, const std::string& message) {
  if (appManager) appManager->agentStartFailed(code, message);
}

void QVAgentService::Reports::agentManagerUnregisterAgentSuccess(QVAgentManager& manager) {
  if (appManager) appManager->agentUnregisterSuccess(manager.uniqueId());
}

void QVAgentService::Reports::agentManagerUnregisterAgentFailed(QVAgentManager&, int code,
                                                                const std::string& message) {
  if (appManager) appManager->agentUnregisterFailed(code, message);
}
