/*
 * Each handler turns one numeric report from the core into calls on the manager, the cookie
 * stores, the notification center and the status icon. No handler remembers the last report, so a
 * repeated one repeats its effects. A user state settles the cookies first and reaches the manager
 * last, while a returning network sends the core's present state to the manager directly.
 */
#include "app/shell/QVModelEvents.h"

#include <cinttypes>

#include "app/config/QVConfigureManager.h"
#include "app/http/QVSessionCookies.h"
#include "app/shell/QVAppManager.h"
#include "base/QvTracerClient.h"
#include "model/common/QVNotificationCenter.h"

QVModelEvents::QVModelEvents(QVAppManager& manager, QVAppCore& core, QVStatusItem& statusItem,
                             std::vector<QVCookieStore*> cookieStores)
    : manager_(manager), core_(core), statusItem_(statusItem), cookieStores_(std::move(cookieStores)) {}

void QVModelEvents::userStateChanged(uint64_t state) {
  QV_LOG_INFO("state = %" PRIu64, state);
  // Stored before the manager hears of the state, so whatever it starts from there already finds
  // the session's cookies.
  if (state == QVAppManager::kUserStateOnline) setHttpCookie();
  // Signed out: the next user's pages must not carry this one's session.
  if (state == QVAppManager::kUserStateNone) {
    QVSessionCookies::remove(QVConfigureManager::domainUrl(), cookieStores_);
    // After both steps even a cookie that a server's answer set on its own path, such as
    // /downloads/a, is gone.
    for (QVCookieStore* store : cookieStores_) store->clearSession();
  }
  manager_.chanageUserState(state);
}

void QVModelEvents::setHttpCookie() {
  // Id and token are read from the core at each call, so a repeated online report after a token
  // change replaces token=T1 with token=T2.
  QVSessionCookies::store(QVSessionCookies::sessionCookies(core_.currentUserId(), core_.userToken(),
                                                           QVConfigureManager::domainUrl()),
                          cookieStores_);
}

void QVModelEvents::networkStateChanged(uint64_t state) {
  QV_LOG_INFO("state=%" PRIu64, state);
  QVNotificationCenter& center = QVNotificationCenter::defaultCenter();
  if (state == 0) {
    center.postNotification(kNetworkDisconnectedNotification);
    statusItem_.startRefresh();
    return;
  }
  center.postNotification(kNetworkConnectedNotification);
  center.postNotification(kNetworkConnectedNotificationForDownload);
  statusItem_.stopRefresh();
  // The online steps run again without userStateChanged, so the cookies are left as they are.
  manager_.chanageUserState(core_.currentUserState());
}

void QVModelEvents::connectionStateChanged(uint64_t state) {
  // Other values, such as 0 and 3, match neither branch and leave the icon alone. Connected posts
  // only the general notification and does not replay the user state.
  if (state == kConnectionConnected) {
    QVNotificationCenter::defaultCenter().postNotification(kNetworkConnectedNotification);
    statusItem_.stopRefresh();
  } else if (state == kConnectionDisconnected) {
    statusItem_.startRefresh();
  }
}

void QVModelEvents::notificationReceived(const std::string& json) {
  // Pushes can carry personal content: only their size goes to the log.
  QV_LOG_INFO("json = %zu bytes", json.size());
  manager_.didReceiveNotification(json);
}
