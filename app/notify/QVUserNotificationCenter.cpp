/*
 * Turns pushes and page requests into desktop notifications, and clicks on them into delegate
 * calls. A push is matched to a row of a fixed table that decides its text and button, while a
 * page's request brings its own title and text. Both go to the server, whose answer gives an id
 * under which a copy of the user info is kept in delivered_. A later click or closing report looks
 * the id up there and removes it, so a second click on the same id finds nothing.
 */
#include "app/notify/QVUserNotificationCenter.h"

#include <QString>
#include <algorithm>
#include <array>
#include <set>

#include "app/config/QVAppPaths.h"
#include "app/text/QVLocalizedString.h"
#include "base/QvTracerClient.h"

namespace {

// How a push of each kind reads: its body's text key with the English text
// (one placeholder per argument), which of "loc-args" fill it (counted from
// 0), whether too few fall back to the alert's body, and whether it has the
// Accept button.
struct Kind {
  const char* actionKey;
  const char* bodyKey;
  const char* english;
  // Keep these in ascending order: Body takes the last one as the largest when it works out how
  // many arguments are needed.
  std::vector<size_t> argIndexes;
  bool alertBodyFallback;
  bool acceptButton;
};

// The array size must match the number of rows, as a spare row would have a null actionKey for the
// lookup to compare with. Being static, the table gives begin and end of the same array over
// separate calls.
const std::array<Kind, 8>& Kinds() {
  static const std::array<Kind, 8> kinds{{
      {"MIA", "MIM", "%1 is inviting you to a meeting.", {0}, false, false},
      {"MVA", "MVM", "%1 invited you to the meeting %2 at %3.", {0, 1, 2}, false, true},
      {"MCA", "MCM", "%1 cancelled the meeting %2.", {1, 2}, false, false},
      {"MUA", "MUM", "%1 updated the meeting %2.", {1, 2}, false, false},
      {"MAA", "MAM", "%1 accepted the meeting %2 at %3.", {0, 1, 2}, false, false},
      {"PMA", "Your participants are waiting in your personal Meet room.",
       "Your participants are waiting in your personal Meet room.", {}, false, false},
      {"BIA", "BIM", "%1 invited you to the binder %2.", {0, 1}, true, true},
      {"CIA", "CIM", "%1 wants to add you as a contact.", {0}, false, true},
  }};
  return kinds;
}

// The string table's text of a key, else the English text.
QString LocalizedFormat(const Kind& kind) {
  const std::string localized = QVLocalizedString(kind.bodyKey);
  // A text equal to its key counts as not translated. For "PMA" the key is the English sentence
  // itself, so both branches then give the same text.
  return QString::fromStdString(localized == kind.bodyKey ? kind.english : localized);
}

// Every placeholder filled in one pass, so that a "%1" inside a name stays
// text.
QString Fill(const QString& format, const std::vector<QString>& values) {
  // Covers up to three values. A row with four placeholders needs its own case, because the
  // default reads just the first three.
  switch (values.size()) {
    case 0: return format;
    case 1: return format.arg(values[0]);
    case 2: return format.arg(values[0], values[1]);
    default: return format.arg(values[0], values[1], values[2]);
  }
}

std::string Body(const Kind& kind, const QVIsdkNotificationModel& model) {
  // Counts up to the last index used, not the number of placeholders: "MCA" uses {1, 2} and so
  // needs three arguments. "BIA" uses {0, 1}, so with one argument it shows the alert's body.
  const size_t needed = kind.argIndexes.empty() ? 0 : kind.argIndexes.back() + 1;
  if (model.args.size() < needed) return kind.alertBodyFallback ? model.body : std::string();
  std::vector<QString> values;
  for (size_t index : kind.argIndexes) values.push_back(QString::fromStdString(model.args[index]));
  return Fill(LocalizedFormat(kind), values).toStdString();
}

bool IsMeetSchedule(const std::string& type) {
  static const std::set<std::string> kTypes{"FEED_SESSION_SCHEDULE", "FEED_SESSION_UPDATE",
                                            "FEED_SESSION_RESCHEDULE", "FEED_SESSION_START",
                                            "FEED_SESSION_CANCEL"};
  return kTypes.count(type) > 0;
}

}  // namespace

// The server must still exist here. An answer that comes after this finds alive_ gone and is
// dropped.
QVUserNotificationCenter::~QVUserNotificationCenter() { clearNotifications(); }

void QVUserNotificationCenter::createNotificationFromIsdk(const Json::Value& payload) {
  QV_LOG_INFO("push: %s", payload.toStyledString().c_str());
  const std::optional<QVUserNotification> notification =
      fetchNotificationFromIsdk(QVIsdkNotificationModel::initWithUserInfo(payload));
  if (notification) deliver(*notification);
}

void QVUserNotificationCenter::createNotificationFromWeb(const std::string& message) {
  const std::optional<QVWebNotificationModel> model = QVWebNotificationModel::fromJson(message);
  if (!model) {
    QV_LOG_WARN("page notification is not a JSON object");
    return;
  }
  if (IsMeetSchedule(model->type)) return;
  deliver(fetchNotificationFromWeb(*model));
}

std::optional<QVUserNotification> QVUserNotificationCenter::fetchNotificationFromIsdk(
    const QVIsdkNotificationModel& model) {
  const auto kind = std::find_if(Kinds().begin(), Kinds().end(),
                                 [&model](const Kind& row) { return model.actionkey == row.actionKey; });
  // The match is exact, so "mia" or an empty kind shows nothing and asks for no ring.
  if (kind == Kinds().end()) return std::nullopt;
  QVUserNotification notification;
  notification.title = QVAppPaths::appDisplayName();
  notification.silent = slient_;
  QVNotificationUserInfoModel& record = notification.userInfo;
  record.type = QVNotificationUserInfoModel::kTypeIsdk;
  record.actionKey = model.actionkey;
  record.binderId = model.boardid;
  record.sessionKey = model.sessionKey;
  record.meetName = model.meetName;
  record.body = model.body;
  record.args = model.args;
  notification.body = Body(*kind, model);
  if (kind->acceptButton) notification.actionButtonTitle = QVLocalizedString("Accept");
  // The ring is requested while the notification is being built, before delivery and whatever the
  // silent flag says. Calling this method twice for one push would ring twice.
  if (model.actionkey == "MIA" && delegate_) delegate_->userNotificationCenterShowMeetRingWindowWithModel(*this, record);
  return notification;
}

QVUserNotification QVUserNotificationCenter::fetchNotificationFromWeb(const QVWebNotificationModel& model) const {
  QVUserNotification notification;
  notification.title = model.title;
  notification.body = model.message;
  notification.silent = slient_;
  notification.userInfo.type = QVNotificationUserInfoModel::kTypeWeb;
  notification.userInfo.binderId = model.binder_id;
  notification.userInfo.sessionKey = model.session_id;
  return notification;
}

void QVUserNotificationCenter::deliver(const QVUserNotification& notification) {
  // The server may answer after the centre is gone, so the callback holds a weak pointer and
  // touches the members only while that still locks. The user info is copied because the
  // notification is only borrowed for this call.
  server_.deliver(notification, [this, alive = std::weak_ptr<bool>(alive_), record = notification.userInfo](
                                    uint32_t id) {
    if (alive.lock()) delivered_[id] = record;
  });
}

void QVUserNotificationCenter::didActivateNotification(uint32_t id, int activationType) {
  const auto found = delivered_.find(id);
  if (found == delivered_.end()) return;
  // Copied because erasing the entry destroys it. The entry goes before the delegate is called, so
  // a delegate that calls back into the centre no longer finds this id.
  const QVNotificationUserInfoModel record = found->second;
  delivered_.erase(found);
  server_.close(id);
  if (!delegate_) return;
  // For a page's request the kind of click makes no difference: it opens the binder.
  if (record.type != QVNotificationUserInfoModel::kTypeIsdk) {
    delegate_->userNotificationCenterOpenMainWinowWithBoardId(*this, record.binderId);
    return;
  }
  clickNotificationFromIsdk(record, activationType);
}

// Needs a delegate, which didActivateNotification has checked. "MIA" and "PMA" act alike for body
// and button. "MCA", "MUA" and "MAA" match no branch, so a click on them just closes the
// notification.
void QVUserNotificationCenter::clickNotificationFromIsdk(const QVNotificationUserInfoModel& record,
                                                         int activationType) {
  const std::string& key = record.actionKey;
  if (key == "MIA") {
    delegate_->userNotificationCenterJoinMeet(*this, record.sessionKey);
  } else if (key == "PMA") {
    delegate_->userNotificationCenterOpenTimeline(*this);
  } else if (key == "MVA" || key == "BIA" || key == "CIA") {
    if (activationType == kActivationActionButtonClicked) {
      delegate_->userNotificationCenterAcceptBinderWithId(*this, record.binderId);
    } else {
      delegate_->userNotificationCenterOpenTimeline(*this);
    }
  }
}

// No close is sent back, since the server is reporting that the notification is already gone.
// Erasing an unknown id does nothing.
void QVUserNotificationCenter::didCloseNotification(uint32_t id) { delivered_.erase(id); }

void QVUserNotificationCenter::clearNotifications() {
  // The entries are moved to a local map first, so a server that reports a closing from inside
  // close cannot change the map being walked.
  const std::map<uint32_t, QVNotificationUserInfoModel> delivered = std::move(delivered_);
  // A moved-from map is valid but its contents are unspecified, so it is emptied explicitly.
  delivered_.clear();
  for (const auto& entry : delivered) server_.close(entry.first);
}
