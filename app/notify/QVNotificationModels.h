// What a desktop notification is made from: a push of the core (the JSON form
// of a mobile push the server composed) or a page's request, and what the
// platform is asked to show. Plain values; any thread.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What a desktop notification carries, read back when it is clicked; a ring
// window shows one.
struct QVNotificationUserInfoModel {
  static constexpr uint64_t kTypeIsdk = 0;  // a push of the core
  static constexpr uint64_t kTypeWeb = 1;   // a page's request
  QVNotificationUserInfoModel() = default;
  QVNotificationUserInfoModel(std::string binderId, std::string sessionKey)
      : binderId(std::move(binderId)), sessionKey(std::move(sessionKey)) {}
  std::string binderId;
  std::string sessionKey;
  uint64_t type = kTypeIsdk;
  // The push's kind ("action-loc-key"), meeting name, alert body and
  // arguments; empty for a page's request.
  std::string actionKey;
  std::string meetName;
  std::string body;
  std::vector<std::string> args;
};

// One parsed push. Every key may be absent; a missing key leaves its field
// empty.
struct QVIsdkNotificationModel {
  std::vector<std::string> args;  // "aps"/"alert"/"loc-args"
  std::string actionkey;          // "aps"/"alert"/"action-loc-key": the kind
  std::string locKey;             // "aps"/"alert"/"loc-key"
  std::string body;               // "aps"/"alert"/"body"
  std::string boardid;            // "request"/"object"/"board"/"id"
  Json::Value feeds;              // "request"/"object"/"board"/"feeds"
  std::string boardSquence;       // "id" before its first "_"
  std::string sessionKey;         // "request"/"action"/"session_key"
  std::string meetName;           // the second of args

  static QVIsdkNotificationModel initWithUserInfo(const Json::Value& payload);
};

// One page's request, from the keys of the same names.
struct QVWebNotificationModel {
  std::string action;
  std::string title;
  std::string type;
  std::string icon;
  std::string message;
  std::string session_id;
  std::string binder_id;

  // None when the text is not a JSON object.
  static std::optional<QVWebNotificationModel> fromJson(const std::string& text);
};

// A notification as the platform is asked to show it.
struct QVUserNotification {
  std::string title;
  std::string body;
  bool silent = false;
  // The action button's title; none: no button.
  std::optional<std::string> actionButtonTitle;
  QVNotificationUserInfoModel userInfo;
};
