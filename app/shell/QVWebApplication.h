// The web windows as the application runs them: the web-content manager
// reporting to the application manager, its windows made on the desktop
// services with the shared download queue. Nothing on Linux loads the
// meeting plug-in, so no meeting window or audio reload waits for its check
// (the silent check at sign-in keeps it up to date). Main thread, after the
// QApplication; the application manager and the notification centre must
// outlive it.
#pragma once

#include <memory>

#include "app/web/QVWebContentManager.h"
#include "app/web/QVWebDesktopServices.h"

class QVAppManager;

class QVWebApplication final : public QVWebContentManagerDelegate,
                               public QVWebContentWindowControllerActionsDelegate {
 public:
  // notifications: the desktop notification centre.
  QVWebApplication(QVAppManager& manager, QVWebNotificationCenter& notifications);
  ~QVWebApplication() override;

  QVWebContentManager& contentManager() { return contentManager_; }

  void webContentManagerDidEnterMeet(const std::string& sessionKey) override;
  void webContentManagerDidLeaveMeet(const std::string& sessionKey) override;
  void webContentManagerDidDidBecomeKey() override;
  void closeRingWindowWithSessinKey(const std::string& sessionKey) override;
  void webContentWindowControllerUploadFile() override;
  void webContentWindowControllerRecordScreen() override;
  void webContentWindowControllerClipScreen() override;

 private:
  QVAppManager& manager_;
  QVWebNotificationCenter& notifications_;
  QVWebDesktopServices desktop_;
  QVWebContentManager contentManager_;
};
