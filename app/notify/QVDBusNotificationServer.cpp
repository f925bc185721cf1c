#include "QVDBusNotificationServer.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include "QvTracerClient.h"
#include "config/QVAppPaths.h"

QVDBusNotificationServer::QVDBusNotificationServer(QDBusConnection connection, QObject* parent)
    : QObject(parent), connection_(std::move(connection)) {
  // D-Bus signals reach a receiver only through a slot named by its
  // signature; any sender, since the ids tell ours apart.
  const bool actions = connection_.connect(QString(), kPath, kInterface, "ActionInvoked", this,
                                           SLOT(actionInvoked(uint, QString)));
  const bool closes = connection_.connect(QString(), kPath, kInterface, "NotificationClosed", this,
                                          SLOT(notificationClosed(uint, uint)));
  if (!actions || !closes) QV_LOG_WARN("notification signals not connected: %s", qPrintable(connection_.lastError().message()));
}

void QVDBusNotificationServer::deliver(const QVUserNotification& notification,
                                       std::function<void(uint32_t id)> delivered) {
  QStringList actions{kDefaultAction, QString()};
  if (notification.actionButtonTitle) actions << kAcceptAction << QString::fromStdString(*notification.actionButtonTitle);
  QVariantMap hints;
  hints.insert("desktop-entry", "quorvel");
  if (notification.silent) hints.insert("suppress-sound", true);
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
  call << QString::fromStdString(QVAppPaths::appDisplayName()) << uint(0) << QString()
       << QString::fromStdString(notification.title)
       << QString::fromStdString(notification.body).toHtmlEscaped() << actions << hints << int(-1);
  auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [delivered = std::move(delivered)](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            const QDBusPendingReply<uint> reply = *finished;
            if (reply.isError()) {
              QV_LOG_WARN("notification not shown: %s", qPrintable(reply.error().message()));
              return;
            }
            delivered(reply.value());
          });
}

void QVDBusNotificationServer::close(uint32_t id) {
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "CloseNotification");
  call << uint(id);
  auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [id](QDBusPendingCallWatcher* finished) {
    finished->deleteLater();
    if (finished->isError()) QV_LOG_WARN("notification %u not closed: %s", id, qPrintable(finished->error().message()));
  });
}

void QVDBusNotificationServer::actionInvoked(uint id, const QString& actionKey) {
  if (!center_) return;
  if (actionKey == kDefaultAction) {
    center_->didActivateNotification(id, QVUserNotificationCenter::kActivationContentsClicked);
  } else if (actionKey == kAcceptAction) {
    center_->didActivateNotification(id, QVUserNotificationCenter::kActivationActionButtonClicked);
  }
}

void QVDBusNotificationServer::notificationClosed(uint id, uint) {
  if (center_) center_->didCloseNotification(id);
}
