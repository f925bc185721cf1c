// A user-like entity: the signed-in user, a contact, a member of a team, an
// organisation or a binder, or a bot. It holds only its two ids and reads every
// value from the core when asked; a few values are kept as the getters say.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/entry/QVEntryBase.h"

class QVBinder;
class QVTeam;

class QVBaseMember : public QVEntryBase {
 public:
  // fetchProfilePicturePathWithType.
  static constexpr int kProfilePictureTypeDefault = 0;
  static constexpr int kProfilePictureType2x = 1;
  static constexpr int kProfilePictureType4x = 2;
  static constexpr int kProfilePictureTypeWebhook = 3;

  // Reads the user id once, so that it is kept from the start when the core
  // knows the member.
  QVBaseMember(std::string itemId, std::string objectId);

  uint64_t type() const { return propertyUInt64ValueWithName("member_type"); }
  uint64_t userLoginType() const { return propertyUInt64ValueWithName("user_type"); }
  std::string firstName() const { return propertyStringValueWithName("first_name"); }
  std::string lastName() const { return propertyStringValueWithName("last_name"); }
  // "first last", the first name alone, else the core's "name".
  std::string name() const;
  // Kept until cleanLocalCache.
  const std::string& phoneNumber();
  const std::string& workPhoneNumber();
  const std::string& extenPhoneNumber();
  std::string email() const { return propertyStringValueWithName("email"); }
  std::string facebookId() const { return propertyStringValueWithName("facebook_id"); }
  std::string timezone() const { return propertyStringValueWithName("timezone"); }
  std::string division() const { return propertyStringValueWithName("division"); }
  std::string department() const { return propertyStringValueWithName("department"); }
  std::string teamName() const { return propertyStringValueWithName("team_name"); }
  std::string title() const { return propertyStringValueWithName("title"); }
  std::string uniqueId() const { return propertyStringValueWithName("unique_id"); }
  // Read while empty, kept once it is not.
  const std::string& userId();
  virtual std::string orgName() const { return propertyStringValueWithName("group_name"); }
  // "org_id" for member type 4, else "group_id".
  virtual std::string orgId() const;
  std::vector<std::string> units() const;
  bool isDisabled() const { return propertyBoolValueWithName("is_disabled"); }
  bool isEmailVerified() const { return propertyBoolValueWithName("is_email_verified"); }
  bool isOnline() const { return propertyBoolValueWithName("is_online"); }
  bool isQuorvelUser() const { return propertyBoolValueWithName("is_quorvel_user"); }
  // The first answer, kept for the entity's life.
  virtual bool isMyself();
  std::string profilePicturePath() const { return propertyStringValueWithName("picture"); }
  std::string profilePicture2xPath() const { return propertyStringValueWithName("picture2x"); }
  std::string profilePicture4xPath() const { return propertyStringValueWithName("picture4x"); }
  // The team of the member's "group"; the one made before while it reads empty.
  std::shared_ptr<QVTeam> team();
  // The personal meeting room, made once. Defined in binder/QVBaseMemberMeet.cpp,
  // beside the binders.
  std::shared_ptr<QVBinder> personalMeet();

  // The local path of a picture: at once when it is known, else fetched.
  // Another type than the four is not answered.
  void fetchProfilePicturePathWithType(int type, PathCompletion completion);

  // Whether other is the same person: both user ids when both are known, else
  // both e-mail addresses, else the item ids. Not transitive, so it is for
  // linear checks only: containers key members by item id and use the entry
  // base's equality.
  bool isEqualToMember(QVEntryBase& other);

  // Forgets the phone numbers only.
  void cleanLocalCache() override;

 private:
  std::string userIdCatch_;
  std::string mobileNumberCatch_;
  std::string workPhoneNumberCatch_;
  std::string extNumberCatch_;
  std::shared_ptr<QVTeam> team_;
  std::shared_ptr<QVBinder> personalMeetCatch_;
  std::optional<bool> isMyself_;
};
