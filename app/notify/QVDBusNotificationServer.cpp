/*
 * Shows notifications by calling the desktop's server over D-Bus and passes clicks and closings
 * back to the centre. Delivering returns at once; the id arrives with the reply, when the
 * answering bus name is stored under it. That map decides which signals count: an entry lives from
 * the reply until the notification is closed from either side, and a signal for an id outside it
 * is dropped.
 */
#include "app/notify/QVDBusNotificationServer.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include "app/config/QVAppPaths.h"
#include "base/QvTracerClient.h"

QVDBusNotificationServer::QVDBusNotificationServer(QDBusConnection connection, QObject* parent)
    : QObject(parent), connection_(std::move(connection)) {
  // D-Bus signals reach a receiver only through a slot named by its
  // signature; from any sender, since the slot itself takes a signal only
  // from the unique name that showed that notification.
  const bool actions = connection_.connect(QString(), kPath, kInterface, "ActionInvoked", this,
                                           SLOT(actionInvoked(uint, QString, QDBusMessage)));
  const bool closes = connection_.connect(QString(), kPath, kInterface, "NotificationClosed", this,
                                          SLOT(notificationClosed(uint, uint, QDBusMessage)));
  // A failed connection is only logged: notifications can still be sent, but their clicks and
  // closings are not heard.
  if (!actions || !closes) QV_LOG_WARN("notification signals not connected: %s", qPrintable(connection_.lastError().message()));
}

void QVDBusNotificationServer::deliver(const QVUserNotification& notification,
                                       std::function<void(uint32_t id)> delivered) {
  // The list alternates key and label, so each action adds two strings. The default action has an
  // empty label.
  QStringList actions{kDefaultAction, QString()};
  if (notification.actionButtonTitle) actions << kAcceptAction << QString::fromStdString(*notification.actionButtonTitle);
  QVariantMap hints;
  hints.insert("desktop-entry", "quorvel");
  if (notification.silent) hints.insert("suppress-sound", true);
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
  // The casts fix the D-Bus types, which must match Notify's signature. Id 0 asks for a new
  // notification instead of replacing one, and -1 leaves the expiry to the server. The body is
  // escaped because servers may read markup in it.
  call << QString::fromStdString(QVAppPaths::appDisplayName()) << uint(0) << QString()
       << QString::fromStdString(notification.title)
       << QString::fromStdString(notification.body).toHtmlEscaped() << actions << hints << int(-1);
  auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, delivered = std::move(delivered)](QDBusPendingCallWatcher* finished) {
            // Deleted later because this handler runs inside the watcher's own signal.
            finished->deleteLater();
            const QDBusPendingReply<uint> reply = *finished;
            // On an error the callback is not called, so the caller gets no id.
            if (reply.isError()) {
              QV_LOG_WARN("notification not shown: %s", qPrintable(reply.error().message()));
              return;
            }
            // Stored before the callback runs, so a close made from within it finds the entry to
            // erase.
            shownBy_[reply.value()] = reply.reply().service();
            delivered(reply.value());
          });
}

void QVDBusNotificationServer::close(uint32_t id) {
  // Erased before the call goes out, so the server's closing signal for this id is then ignored
  // and the centre is not told of a close requested here.
  shownBy_.erase(id);
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "CloseNotification");
  call << uint(id);
  auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [id](QDBusPendingCallWatcher* finished) {
    finished->deleteLater();
    if (finished->isError()) QV_LOG_WARN("notification %u not closed: %s", id, qPrintable(finished->error().message()));
  });
}

bool QVDBusNotificationServer::fromItsServer(uint32_t id, const QDBusMessage& signal) const {
  const auto shown = shownBy_.find(id);
  // Another client's notification, or one of ours already closed.
  if (shown == shownBy_.end()) return false;
  if (shown->second == signal.service()) return true;
  QV_LOG_WARN("%s of notification %u from %s, not from the server that showed it, is ignored",
              qPrintable(signal.member()), id, qPrintable(signal.service()));
  return false;
}

// QtDBus fills the trailing message parameter with the signal itself, which supplies the sender's
// name. The entry stays after a click, since only a close ends it; other action keys do nothing.
void QVDBusNotificationServer::actionInvoked(uint id, const QString& actionKey, const QDBusMessage& message) {
  if (!center_ || !fromItsServer(id, message)) return;
  if (actionKey == kDefaultAction) {
    center_->didActivateNotification(id, QVUserNotificationCenter::kActivationContentsClicked);
  } else if (actionKey == kAcceptAction) {
    center_->didActivateNotification(id, QVUserNotificationCenter::kActivationActionButtonClicked);
  }
}

void QVDBusNotificationServer::notificationClosed(uint id, uint, const QDBusMessage& message) {
  if (!fromItsServer(id, message)) return;
  // Forgotten even when no centre is set, and before the centre is told, so a repeated signal for
  // this id is dropped.
  shownBy_.erase(id);
  if (center_) center_->didCloseNotification(id);
}
