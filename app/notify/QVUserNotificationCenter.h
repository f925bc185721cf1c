// Desktop notifications for the core's pushes (meeting and binder
// invitations and the like) and for pages' requests: what each kind shows,
// which ids this process delivered and what each carries, and what a click
// on one opens, joins or accepts, told to the delegate. Delivery goes through
// a notification server (the desktop's, over D-Bus). Main thread; the server
// and the delegate must outlive the centre.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/notify/QVNotificationModels.h"
#include "app/web/QVWebServices.h"

class QVUserNotificationCenter;

// The rules of clicks, told to the application. Each call defaults to nothing.
class QVUserNotificationCenterDelegate {
 public:
  virtual ~QVUserNotificationCenterDelegate() = default;
  virtual void userNotificationCenterAcceptBinderWithId(QVUserNotificationCenter&, const std::string&) {}
  // Never sent: declining is the timeline's.
  virtual void userNotificationCenterDeclineBinderWithId(QVUserNotificationCenter&, const std::string&) {}
  virtual void userNotificationCenterShowMeetRingWindowWithModel(QVUserNotificationCenter&,
                                                                 const QVNotificationUserInfoModel&) {}
  virtual void userNotificationCenterJoinMeet(QVUserNotificationCenter&, const std::string&) {}
  virtual void userNotificationCenterOpenMainWinowWithBoardId(QVUserNotificationCenter&, const std::string&) {}
  virtual void userNotificationCenterOpenTimeline(QVUserNotificationCenter&) {}
};

// The desktop's notification server.
class QVNotificationServer {
 public:
  virtual ~QVNotificationServer() = default;
  // Shows the notification; delivered gets its id once the server answers,
  // never when it fails (the server logs that).
  virtual void deliver(const QVUserNotification& notification, std::function<void(uint32_t id)> delivered) = 0;
  virtual void close(uint32_t id) = 0;
};

class QVUserNotificationCenter final : public QVWebNotificationCenter {
 public:
  // How a notification was clicked.
  static constexpr int kActivationContentsClicked = 1;
  static constexpr int kActivationActionButtonClicked = 2;

  explicit QVUserNotificationCenter(QVNotificationServer& server) : server_(server) {}
  QVNotificationServer& server() const { return server_; }
  // Closes every notification it delivered.
  ~QVUserNotificationCenter() override;
  QVUserNotificationCenter(const QVUserNotificationCenter&) = delete;
  QVUserNotificationCenter& operator=(const QVUserNotificationCenter&) = delete;

  // A push of the core, as its JSON payload.
  void createNotificationFromIsdk(const Json::Value& payload);
  // A page's request, the message text whole; the meeting-schedule kinds
  // show nothing.
  void createNotificationFromWeb(const std::string& message) override;

  // What a push shows; none for a kind that shows nothing. An "MIA" asks the
  // delegate for a ring window here.
  std::optional<QVUserNotification> fetchNotificationFromIsdk(const QVIsdkNotificationModel& model);
  QVUserNotification fetchNotificationFromWeb(const QVWebNotificationModel& model) const;

  // The server's reports; ids this process did not deliver are ignored.
  void didActivateNotification(uint32_t id, int activationType);
  void didCloseNotification(uint32_t id);
  // Closes every notification delivered.
  void clearNotifications();

  bool slient() const { return slient_; }
  void setSlient(bool slient) { slient_ = slient; }
  QVUserNotificationCenterDelegate* delegate() const { return delegate_; }
  void setDelegate(QVUserNotificationCenterDelegate* delegate) { delegate_ = delegate; }
  size_t deliveredCount() const { return delivered_.size(); }
  bool hasDelivered(uint32_t id) const { return delivered_.count(id) > 0; }

 private:
  void deliver(const QVUserNotification& notification);
  void clickNotificationFromIsdk(const QVNotificationUserInfoModel& record, int activationType);

  QVNotificationServer& server_;
  QVUserNotificationCenterDelegate* delegate_ = nullptr;
  bool slient_ = false;
  std::map<uint32_t, QVNotificationUserInfoModel> delivered_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
