// The web windows as the application runs them: the web-content manager
// reporting to the application manager, its windows made on the desktop
// services with the shared download queue, and the neighbours' stand-ins
// until they land. Main thread, after
// the QApplication; the application manager must outlive it.
#pragma once

#include <memory>

#include "QVWebContentManager.h"
#include "QVWebDesktopServices.h"
#include "QVWebStandIns.h"

class QVAppManager;

class QVWebApplication final : public QVWebContentManagerDelegate,
                               public QVWebContentWindowControllerActionsDelegate {
 public:
  // notifications: the desktop notification centre; it must outlive this.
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
  QVNoPluginCheck plugin_;
  QVWebNotificationCenter& notifications_;
  QVWebDesktopServices desktop_;
  QVWebContentManager contentManager_;
};
