// The signed-in user: item id "" and the user's id as object id, so its reads
// go to the user object itself.
#pragma once

#include <json/value.h>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/member/QVBaseMember.h"

class QVOrg;
class QVTeam;

class QVCurrentUser : public QVBaseMember {
 public:
  QVCurrentUser(std::string itemId, std::string objectId) : QVBaseMember(std::move(itemId), std::move(objectId)) {}

  // The user's teams, the entities of the last call reused by id.
  std::vector<std::shared_ptr<QVTeam>> teams();
  std::string orgId() const override { return propertyStringValueWithName("org_id"); }
  std::string orgName() const override { return propertyStringValueWithName("org_name"); }
  // "quorvel-business-single" when the core names none.
  std::string orgType() const;
  // A new organisation entity on every call.
  std::shared_ptr<QVOrg> org() const;
  bool isOrgOwner() const { return propertyBoolValueWithName("is_org_owner"); }
  // A credential: never logged.
  std::string userToken() const { return propertyStringValueWithName("current_user_token"); }
  bool isMyself() override { return true; }
  // Absent when empty or no JSON object.
  std::optional<Json::Value> sipConfigInfo() const;
  bool isConnectedToPBX() const { return propertyBoolValueWithName("is_sip_registered"); }
  uint64_t unreadVoiceMailCount() const { return propertyUInt64ValueWithName("sip_unread_voice_mail_count"); }
  bool hasUnreadVoiceMail() const { return propertyBoolValueWithName("sip_has_unread_voice_mail"); }
  std::string alias() const;
  std::string originalAlias() const { return propertyStringValueWithName("org_member_alias"); }
  uint64_t sessionNotificationLevel() const { return propertyUInt64ValueWithName("session_notification_level"); }
  uint64_t binderNotificationLevel() const { return propertyUInt64ValueWithName("board_notification_level"); }
  bool isEnableNotificationEmail() const { return propertyBoolValueWithName("enable_notification_emails"); }

 private:
  std::unordered_map<std::string, std::shared_ptr<QVTeam>> teamsMap_;
};
