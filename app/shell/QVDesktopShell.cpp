/*
 * Carries out the application's requests for windows, questions and desktop effects, mostly by
 * passing them to the part that does the work. The shell itself keeps little: a guarded pointer to
 * the preferences window, the menu pointer and the record of recently used windows. Questions and
 * the work that waits for them both go through QVAlertBlocks. The main menu and the preferences
 * factory arrive through setters after construction, so the methods that use them check for their
 * absence first.
 */
#include "app/shell/QVDesktopShell.h"

#include <QAction>
#include <QApplication>
#include <QStringList>
#include <QTextDocument>

#include "app/desktop/QVHotKeys.h"
#include "app/meet/QVMeetPluginUpgradeController.h"
#include "app/notify/QVUserNotificationCenter.h"
#include "app/settings/QVAboutWindowController.h"
#include "app/settings/QVServerSettingWindowController.h"
#include "app/settings/QVSeverManager.h"
#include "app/shell/QVAppNeighbours.h"
#include "app/shell/QVMainMenu.h"
#include "app/shell/QVStatusItemTexts.h"
#include "app/uikit/QVAlertBlocks.h"
#include "app/uikit/QVWindowFront.h"
#include "app/upgrade/QVAutoUpgradeController.h"
#include "base/QvTracerClient.h"

std::unique_ptr<QVMeetRingWindow> QVDesktopShell::makeRingWindow(const QVNotificationUserInfoModel& model) {
  return makeRing_(model);
}

int64_t QVDesktopShell::askModal(const std::string& message, const std::vector<std::string>& buttons,
                                 const std::string& informative) {
  QStringList titles;
  for (const std::string& button : buttons) titles << QString::fromStdString(button);
  // The informative text may come from other users (a meeting's topic): it
  // shows as written, never as markup.
  QString detail = QString::fromStdString(informative);
  // Only text that Qt would guess to be markup is converted: a topic holding a bold tag has its
  // angle brackets escaped and so shows the tag itself, while other text passes unchanged.
  if (Qt::mightBeRichText(detail)) detail = Qt::convertFromPlainText(detail);
  return QVAlertBlocks::showModalMessage(QString::fromStdString(message), detail, QVAlertBlocks::kWarning, titles,
                                         nullptr);
}

void QVDesktopShell::afterOpenQuestions(std::function<void()> work) {
  QVAlertBlocks::afterModalAlerts(std::move(work));
}

bool QVDesktopShell::bringLastUsedWindowForward() {
  QWidget* window = recentWindows_.lastUsed();
  if (!window) return false;
  QVWindowFront::bringForward(*window);
  return true;
}

void QVDesktopShell::showPreferences() {
  // The QPointer turns null when the window is destroyed, so the next call makes a new one; while
  // it lives, the same window is raised again. Without a factory, or when it returns null, nothing
  // is shown.
  if (!preferences_ && makePreferences_) preferences_ = makePreferences_();
  if (!preferences_) return;
  preferences_->show();
  preferences_->raise();
  preferences_->activateWindow();
}

void QVDesktopShell::closePreferences() {
  if (preferences_) preferences_->close();
}

void QVDesktopShell::showAboutWindow() {
  // A new window each time; each deletes itself when its user closes it.
  (new QVAboutWindowController())->show();
}

void QVDesktopShell::showServerSettingWindow() {
  // A new window each time, over the shared settings; it deletes itself when closed.
  (new QVServerSettingWindowController(QVSeverManager::sharedInstance(), restartCore_))->show();
}

void QVDesktopShell::startAutoUpgrade() {
  upgrade_.startAutoUpgrade();
}

void QVDesktopShell::startManualUprgade() {
  upgrade_.startManualUprgade();
}

void QVDesktopShell::autoCheckPluginUpgrade() {
  pluginUpgrade_.autoCheckPluginUpgrade();
}

void QVDesktopShell::setupShortcuts() {
  hotKeys_.setupShortcuts();
}

void QVDesktopShell::updateMenuLogo(int64_t unreadCount, bool inMeet) {
  const QVStatusItemTexts::Logo logo = QVStatusItemTexts::menuLogo(unreadCount, inMeet);
  statusItem_.updateText(logo.text, logo.image);
}

void QVDesktopShell::setLogoutMenuTitle(const std::string& title) {
  // A title that comes before setMainMenu is dropped, not kept for later.
  if (mainMenu_) mainMenu_->item(QVMainMenu::kLogout)->setText(QString::fromStdString(title));
}

void QVDesktopShell::customizedWordsChanged() {
  if (mainMenu_) mainMenu_->localizeMeetItem();
}

void QVDesktopShell::setNotificationsSilent(bool silent) {
  notifications_.setSlient(silent);
}

void QVDesktopShell::createNotificationFromIsdk(const Json::Value& push) {
  notifications_.createNotificationFromIsdk(push);
}

void QVDesktopShell::terminate() {
  // shouldTerminate_ must hold a callable, as it is called unchecked; false leaves the application
  // running.
  if (shouldTerminate_()) QApplication::quit();
}
