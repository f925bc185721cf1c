// What the core's reports do in the application: user states reach the
// application manager (the session cookies stored when online, removed when
// signed out), network and connection changes become the three notifications
// and the status icon's busy animation, pushes become desktop notifications.
// Main thread. The manager, core, item and stores must outlive it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/config/QVNetworkNotifications.h"

class QVAppCore;
class QVAppManager;
class QVCookieStore;
class QVStatusItem;

class QVModelEvents {
 public:
  static constexpr const char* kNetworkConnectedNotification = QVNetworkNotifications::kConnected;
  static constexpr const char* kNetworkConnectedNotificationForDownload =
      QVNetworkNotifications::kConnectedForDownload;
  static constexpr const char* kNetworkDisconnectedNotification = QVNetworkNotifications::kDisconnected;
  static constexpr uint64_t kConnectionDisconnected = 1;
  static constexpr uint64_t kConnectionConnected = 2;

  QVModelEvents(QVAppManager& manager, QVAppCore& core, QVStatusItem& statusItem,
                std::vector<QVCookieStore*> cookieStores);

  void userStateChanged(uint64_t state);
  // 0: unreachable.
  void networkStateChanged(uint64_t state);
  void connectionStateChanged(uint64_t state);
  void notificationReceived(const std::string& json);
  // Both session cookies in every store, when the user has an id and a token.
  void setHttpCookie();

 private:
  QVAppManager& manager_;
  QVAppCore& core_;
  QVStatusItem& statusItem_;
  std::vector<QVCookieStore*> cookieStores_;
};
