/*
 * Reads JSON into the plain models that the notification centre works from: a push, which arrives
 * already parsed, and a page's request, which arrives as text. A missing key or a value of the
 * wrong type becomes an empty field, so callers check for emptiness and not for errors. Only a
 * page text that is not a JSON object is refused.
 */
#include "app/notify/QVNotificationModels.h"

#include <initializer_list>

#include "app/text/QVStringExtension.h"

namespace {

// The result points into root or at the static null, so root must outlive it. A missing key gives
// null, which ends the walk at the next key.
const Json::Value& Path(const Json::Value& root, std::initializer_list<const char*> keys) {
  static const Json::Value kNull;
  const Json::Value* node = &root;
  for (const char* key : keys) {
    if (!node->isObject()) return kNull;
    node = &(*node)[key];
  }
  return *node;
}

// Numbers are not converted: an "id" of 12 without quotes gives an empty text.
std::string Text(const Json::Value& value) {
  return value.isString() ? value.asString() : std::string();
}

}  // namespace

QVIsdkNotificationModel QVIsdkNotificationModel::initWithUserInfo(const Json::Value& payload) {
  QVIsdkNotificationModel model;
  const Json::Value& args = Path(payload, {"aps", "alert", "loc-args"});
  if (args.isArray()) {
    // Positions count, so an element that is not text stays as an empty one.
    for (const Json::Value& arg : args) model.args.push_back(Text(arg));
  }
  model.actionkey = Text(Path(payload, {"aps", "alert", "action-loc-key"}));
  model.locKey = Text(Path(payload, {"aps", "alert", "loc-key"}));
  model.body = Text(Path(payload, {"aps", "alert", "body"}));
  model.boardid = Text(Path(payload, {"request", "object", "board", "id"}));
  model.feeds = Path(payload, {"request", "object", "board", "feeds"});
  const std::string id = Text(Path(payload, {"id"}));
  // Without a "_" find gives npos and substr keeps the whole text: "12_x_y" and "12" both give
  // "12".
  model.boardSquence = id.substr(0, id.find('_'));
  model.sessionKey = Text(Path(payload, {"request", "action", "session_key"}));
  if (model.args.size() >= 2) model.meetName = model.args[1];
  return model;
}

std::optional<QVWebNotificationModel> QVWebNotificationModel::fromJson(const std::string& text) {
  const std::optional<Json::Value> parsed = QVStringExtension::JSONValue(text);
  if (!parsed || !parsed->isObject()) return std::nullopt;
  const Json::Value& root = *parsed;
  QVWebNotificationModel model;
  model.action = Text(root["action"]);
  model.title = Text(root["title"]);
  model.type = Text(root["type"]);
  model.icon = Text(root["icon"]);
  model.message = Text(root["message"]);
  model.session_id = Text(root["session_id"]);
  model.binder_id = Text(root["binder_id"]);
  return model;
}
