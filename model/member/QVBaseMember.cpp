/*
 * Answers questions about a person by reading named properties from the core through the entry
 * base. Phone numbers, the user id, the is-myself answer and the team are held in the entity, and
 * their rules for reading again differ. A picture path takes one of two routes: a path the core
 * already knows goes straight to the completion, anything else goes on to the base's resource
 * fetch. Equality asks for the user ids first, so comparing can fill that kept value on both
 * members.
 */
#include "model/member/QVBaseMember.h"

#include "model/bridge/QVModelWrapper.h"
#include "model/member/QVTeam.h"

namespace {

// A member type whose organisation is read as "org_id".
constexpr uint64_t kMemberTypeOrgUser = 4;

std::string CurrentUserId() {
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  return wrapper ? wrapper->currentUserId() : std::string();
}

}  // namespace

QVBaseMember::QVBaseMember(std::string itemId, std::string objectId)
    : QVEntryBase(std::move(itemId), std::move(objectId)) {
  userId();
}

std::string QVBaseMember::name() const {
  const std::string first = firstName();
  const std::string last = lastName();
  if (!first.empty() && !last.empty()) return first + " " + last;
  if (!first.empty()) return first;
  // A last name without a first name is not shown alone: "" and "Lovelace" end here and give the
  // core's "name".
  return propertyStringValueWithName("name");
}

const std::string& QVBaseMember::phoneNumber() {
  if (mobileNumberCatch_.empty()) mobileNumberCatch_ = propertyStringValueWithName("phone_number");
  return mobileNumberCatch_;
}

const std::string& QVBaseMember::workPhoneNumber() {
  if (workPhoneNumberCatch_.empty()) workPhoneNumberCatch_ = propertyStringValueWithName("work_phone_number");
  return workPhoneNumberCatch_;
}

const std::string& QVBaseMember::extenPhoneNumber() {
  if (extNumberCatch_.empty()) extNumberCatch_ = propertyStringValueWithName("extension_phone_number");
  return extNumberCatch_;
}

const std::string& QVBaseMember::userId() {
  if (userIdCatch_.empty()) userIdCatch_ = propertyStringValueWithName("user_id");
  return userIdCatch_;
}

std::string QVBaseMember::orgId() const {
  return propertyStringValueWithName(type() == kMemberTypeOrgUser ? "org_id" : "group_id");
}

std::vector<std::string> QVBaseMember::units() const {
  return propertyStringArrayValueWithName("user_all_units").value_or(std::vector<std::string>());
}

bool QVBaseMember::isMyself() {
  // The optional tells "not asked yet" from a false answer, so false is kept just as true is.
  if (!isMyself_) isMyself_ = propertyBoolValueWithName("is_myself");
  return *isMyself_;
}

std::shared_ptr<QVTeam> QVBaseMember::team() {
  const std::string groupId = propertyStringValueWithName("group");
  // Null comes back while no group has ever been read, since team_ starts empty.
  if (groupId.empty() || (team_ && team_->uuid() == groupId)) return team_;
  team_ = QVTeam::initWithId(groupId, CurrentUserId());
  return team_;
}

void QVBaseMember::fetchProfilePicturePathWithType(int type, PathCompletion completion) {
  static const char* const kNames[] = {"picture", "picture2x", "picture4x", "Webhook"};
  if (type < kProfilePictureTypeDefault || type > kProfilePictureTypeWebhook) {
    // Nothing to fetch: answered at once rather than never.
    if (completion) completion(QVError::errorWithCode(400, "unknown picture type"), std::nullopt);
    return;
  }
  // The range check above keeps the index inside kNames, whose order must match the picture type
  // constants 0 to 3.
  const std::string name = kNames[type];
  if (type != kProfilePictureTypeWebhook) {
    const std::string path = propertyStringValueWithName(name);
    if (!path.empty()) {
      if (completion) completion(std::nullopt, path);
      return;
    }
  }
  fetchResourcePathWithName(name, nullptr, std::move(completion));
}

bool QVBaseMember::isEqualToMember(QVEntryBase& other) {
  if (this == &other) return true;
  auto* member = dynamic_cast<QVBaseMember*>(&other);
  if (!member) return false;
  const std::string& mine = userId();
  const std::string& theirs = member->userId();
  // An unknown id on either side leaves the question open and moves on to the addresses, while U1
  // against U2 ends here as false even when the addresses match.
  if (!mine.empty() && !theirs.empty()) return mine == theirs;
  const std::string myEmail = email();
  const std::string theirEmail = member->email();
  if (!myEmail.empty() && !theirEmail.empty()) return myEmail == theirEmail;
  return uuid() == member->uuid();
}

void QVBaseMember::cleanLocalCache() {
  // References handed out earlier by the phone getters point at these strings, so they read empty
  // until the getter is called again.
  mobileNumberCatch_.clear();
  workPhoneNumberCatch_.clear();
  extNumberCatch_.clear();
}
