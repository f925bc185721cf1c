/*
 * Turns the web windows' std::string requests into Qt and desktop calls, holding no state between
 * them, so they need no order.
 */
#include "app/web/QVWebDesktopServices.h"

#include <QApplication>
#include <QClipboard>

#include "app/desktop/QVAppGeneralManager.h"
#include "app/uikit/QVAlertBlocks.h"
#include "app/web/QVOpenPanel.h"
#include "platform/services/DesktopWorkspace.h"

void QVWebDesktopServices::openInBrowser(const std::string& url) {
  DesktopWorkspace::shared().openUrl(url);
}

// Meetings take their own route because an installed browser may be preferred: with a
// firefox-esr.desktop entry the link goes to that entry's program, with none to xdg-open.
void QVWebDesktopServices::openMeetWithBrowser(const std::string& url) {
  QVAppGeneralManager::sharedInstance().openMeetWithBrowser(url);
}

// Shares openInBrowser's route, so a change in the workspace's openUrl affects mailto: addresses
// and web links alike.
void QVWebDesktopServices::openWithSystem(const std::string& url) {
  DesktopWorkspace::shared().openUrl(url);
}

void QVWebDesktopServices::copyText(const std::string& text) {
  QApplication::clipboard()->setText(QString::fromStdString(text));
}

void QVWebDesktopServices::showModleMessage(const std::string& message, const std::string& title) {
  QVAlertBlocks::showModleMessage(QString::fromStdString(message), QString::fromStdString(title));
}

int64_t QVWebDesktopServices::askModal(const std::string& message, const std::vector<std::string>& buttons) {
  QStringList titles;
  // Keeps the caller's button order.
  for (const std::string& button : buttons) titles << QString::fromStdString(button);
  return QVAlertBlocks::showModalMessage(QString::fromStdString(message), QString(), QVAlertBlocks::kWarning,
                                         titles, nullptr);
}

std::optional<std::vector<std::string>> QVWebDesktopServices::runOpenPanel(bool allowsMultipleSelection) {
  QVOpenPanel dialog(QApplication::activeWindow(), allowsMultipleSelection);
  // exec() spins a nested event loop, so timers and page messages still arrive meanwhile;
  // cancelling yields nullopt, not an empty list.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  std::vector<std::string> paths;
  for (const QString& path : dialog.selectedFiles()) paths.push_back(path.toStdString());
  return paths;
}
