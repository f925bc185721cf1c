// The web windows as the application runs them: the web-content manager
// reporting to the application manager, its windows made on the desktop
// services with the shared download queue and the meeting plug-in check.
// Main thread, after the QApplication; the application manager, the
// notification centre and the plug-in check must outlive it.
#pragma once

#include <memory>

#include "QVWebContentManager.h"
#include "QVWebDesktopServices.h"

class QVAppManager;

class QVWebApplication final : public QVWebContentManagerDelegate,
                               public QVWebContentWindowControllerActionsDelegate {
 public:
  // notifications: the desktop notification centre; plugin: the check that
  // runs before a meeting window opens or a page joins audio.
  QVWebApplication(QVAppManager& manager, QVWebNotificationCenter& notifications, QVMeetPluginUpgrade& plugin);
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
  QVMeetPluginUpgrade& plugin_;
  QVWebNotificationCenter& notifications_;
  QVWebDesktopServices desktop_;
  QVWebContentManager contentManager_;
};
