// The desktop's notification server (org.freedesktop.Notifications) on a
// D-Bus connection. Every call is asynchronous, so a bus without a server
// costs a logged error and never blocks the main loop. The server's
// ActionInvoked and NotificationClosed signals go to every client, and any
// other process on the bus can send signals of the same name: one counts
// only when its sender is the server that showed that notification (the
// unique bus name that answered its Notify), and is then passed on to the
// centre, which acts only on the ids it delivered. Main thread; the centre
// must outlive the server once set.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <map>

#include "app/notify/QVUserNotificationCenter.h"

class QVDBusNotificationServer final : public QObject, public QVNotificationServer {
  Q_OBJECT

 public:
  static constexpr char kService[] = "org.freedesktop.Notifications";
  static constexpr char kPath[] = "/org/freedesktop/Notifications";
  static constexpr char kInterface[] = "org.freedesktop.Notifications";
  // The action of a click on the body, and of the Accept button.
  static constexpr char kDefaultAction[] = "default";
  static constexpr char kAcceptAction[] = "accept";

  explicit QVDBusNotificationServer(QDBusConnection connection, QObject* parent = nullptr);

  void setCenter(QVUserNotificationCenter* center) { center_ = center; }

  void deliver(const QVUserNotification& notification, std::function<void(uint32_t id)> delivered) override;
  void close(uint32_t id) override;

 private Q_SLOTS:
  void actionInvoked(uint id, const QString& actionKey, const QDBusMessage& message);
  void notificationClosed(uint id, uint reason, const QDBusMessage& message);

 private:
  // Whether signal, about id, comes from the server that showed id.
  bool fromItsServer(uint32_t id, const QDBusMessage& signal) const;

  QDBusConnection connection_;
  QVUserNotificationCenter* center_ = nullptr;
  // The unique bus name that answered Notify, by the id it gave.
  std::map<uint32_t, QString> shownBy_;
};
