/*
 * Puts the upgrade's progress and its questions on screen. Progress calls go through one accessor
 * to a single lazily built window controller, whose state carries over from one showing to the
 * next; the alerts keep nothing here and go straight to modal helpers.
 */
#include "app/upgrade/QVUpgradeWindows.h"

#include "app/uikit/QVAlertBlocks.h"
#include "app/upgrade/QVManualUpgradeProgressWindowController.h"

QVUpgradeWindows::QVUpgradeWindows() = default;
// Defined here because the header only forward-declares the controller, and unique_ptr needs the
// complete type to delete it.
QVUpgradeWindows::~QVUpgradeWindows() = default;

QVManualUpgradeProgressWindowController& QVUpgradeWindows::progressWindow() {
  if (!progressWindow_) progressWindow_ = std::make_unique<QVManualUpgradeProgressWindowController>();
  return *progressWindow_;
}

bool QVUpgradeWindows::isProgressWindowVisible() const {
  // Tests the pointer directly, so merely asking never builds the window.
  return progressWindow_ && progressWindow_->isWindowVisible();
}

void QVUpgradeWindows::showProgressWindow() {
  progressWindow().showWindowWithAnimation();
}

void QVUpgradeWindows::hideProgressWindow() {
  // Resets the close button and indicator because the same window is shown again later.
  progressWindow().enableCloseButton(true);
  progressWindow().stopIndicator();
  progressWindow().hide();
}

void QVUpgradeWindows::setProgress(double fraction) {
  progressWindow().setProgress(fraction);
}

void QVUpgradeWindows::showProgressFailure(const std::string& message) {
  QVManualUpgradeProgressWindowController& window = progressWindow();
  window.showMessage(QString::fromStdString(message));
  window.enableCloseButton(true);
  window.stopIndicator();
  // A window already on screen just changes its content, without replaying the opening animation.
  if (!window.isWindowVisible()) window.showWindowWithAnimation();
}

int64_t QVUpgradeWindows::askToInstall(const std::string& informativeText) {
  // The message and button titles are not translated.
  return QVAlertBlocks::showModalMessage("Upgrade information", QString::fromStdString(informativeText),
                                         QVAlertBlocks::kInformational,
                                         {"install", "Remind me later", "Skip this version"}, nullptr);
}

void QVUpgradeWindows::showModalMessage(const std::string& message, const std::string& title) {
  QVAlertBlocks::showModleMessage(QString::fromStdString(message), QString::fromStdString(title));
}
