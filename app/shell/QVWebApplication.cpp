/*
 * Joins the web-content manager to the application: it supplies the desktop services and the maker
 * of content windows, and passes what the web side reports or asks for straight on to the
 * application manager.
 */
#include "app/shell/QVWebApplication.h"

#include "app/shell/QVAppManager.h"
#include "app/transfer/QVDownloadFileListViewController.h"
#include "app/transfer/QVDownloadQueue.h"
#include "app/web/QVWebWindows.h"

namespace {

// Stores only the addresses of both arguments, so they must outlive whatever uses the returned
// services.
QVWebServices Services(QVWebNotificationCenter& notifications, QVWebDesktop& desktop) {
  QVWebServices services;
  services.downloads = &QVDownloadQueue::sharedInstance();
  services.makeDownloadFileList = &QVDownloadFileListViewController::makeForPopover;
  services.notifications = &notifications;
  services.desktop = &desktop;
  return services;
}

}  // namespace

// contentManager_ is built from desktop_, which therefore has to stay declared before it in the
// class.
QVWebApplication::QVWebApplication(QVAppManager& manager, QVWebNotificationCenter& notifications)
    : manager_(manager),
      notifications_(notifications),
      contentManager_(
          *this, Services(notifications_, desktop_),
          [this](QVWebContentWindowControllerDelegate& owner) -> std::shared_ptr<QVWebContentWindow> {
            // Looked up at each request for a window, not at construction; with no shared instance
            // the caller gets a null window.
            QVWebWindows* windows = QVWebWindows::shared();
            return windows ? windows->makeContentWindow(owner, this, Services(notifications_, desktop_)) : nullptr;
          },
          &QVWebContentManager::userOwnsMeetInBinderList) {}

// Closing here, before the members are destroyed, lets a callback during the closing still reach
// manager_ and desktop_.
QVWebApplication::~QVWebApplication() { contentManager_.closeAllWindow(); }

void QVWebApplication::webContentManagerDidEnterMeet(const std::string& sessionKey) {
  manager_.webContentManagerDidEnterMeet(sessionKey);
}

void QVWebApplication::webContentManagerDidLeaveMeet(const std::string& sessionKey) {
  manager_.webContentManagerDidLeaveMeet(sessionKey);
}

void QVWebApplication::webContentManagerDidDidBecomeKey() { manager_.webContentManagerDidBecomeKey(); }

void QVWebApplication::closeRingWindowWithSessinKey(const std::string& sessionKey) {
  manager_.closeRingWindowWithSessinKey(sessionKey);
}

void QVWebApplication::webContentWindowControllerUploadFile() { manager_.uploadFile(); }

void QVWebApplication::webContentWindowControllerRecordScreen() { manager_.recordScreen(); }

void QVWebApplication::webContentWindowControllerClipScreen() { manager_.clipRectangleScreen(); }
