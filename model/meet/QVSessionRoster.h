// One participant of a live meeting session: read through the core by name on
// the session's object (item id = the roster id, object id = the session's
// object id). Two voice states can be answered by the voice component through
// class-wide query blocks. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "model/entry/QVEntryBase.h"

class QVTeam;

class QVSessionRoster : public QVEntryBase {
 public:
  // Given the roster's ssrc, a handled flag (false on entry) and whether the
  // roster is the user's own: the answer, which counts only when the block
  // set the flag.
  using QueryBlock = std::function<bool(uint64_t ssrc, bool* handled, bool isMyself)>;
  // Each replaces the block before; an empty one removes it.
  static void setUpQueryIsInVoipInVoipComponentBlock(QueryBlock block);
  static void setUpQueryIsMutedInVoipComponentBlock(QueryBlock block);

  // Picture types of fetchProfilePicturePathWithType.
  static constexpr unsigned kPicture = 0;
  static constexpr unsigned kPicture2x = 1;
  static constexpr unsigned kPicture4x = 2;

  QVSessionRoster(std::string itemId, std::string objectId) : QVEntryBase(std::move(itemId), std::move(objectId)) {}

  std::string rosterId() const { return propertyStringValueWithName("id"); }
  std::string userId() const { return propertyStringValueWithName("user_id"); }
  std::string uniqueId() const { return propertyStringValueWithName("unique_id"); }
  std::string orgId() const { return propertyStringValueWithName("org_id"); }
  std::string firstName() const { return propertyStringValueWithName("first_name"); }
  std::string lastName() const { return propertyStringValueWithName("last_name"); }
  std::string name() const { return propertyStringValueWithName("name"); }
  std::string email() const { return propertyStringValueWithName("email"); }
  std::string timeZone() const { return propertyStringValueWithName("time_zone"); }
  // Read once, kept for the life of the roster.
  bool isMyself();
  uint64_t inviteResponse() const { return propertyUInt64ValueWithName("invite_response"); }
  // The stored value when not 0, else the core's.
  uint64_t updateTypes() const { return updateTypes_ ? updateTypes_ : propertyUInt64ValueWithName("update_types"); }
  void setUpdateTypes(uint64_t types) { updateTypes_ = types; }
  // The voice component's answer when its block handles it; else never for
  // the user's own roster, the core's for any other.
  bool isInVoipSession();
  bool isInVideoSession() const { return propertyBoolValueWithName("is_in_video_session"); }
  bool isInTelephonySession() const { return propertyBoolValueWithName("is_in_telephony_Session"); }
  bool isPureTelephonyRoster() const { return propertyBoolValueWithName("is_pure_telephony_roster"); }
  uint64_t participantNumber() const { return propertyUInt64ValueWithName("participant_number"); }
  bool isVideoBroadcast() const { return propertyBoolValueWithName("is_broadcast"); }
  // The voice component's answer when its block handles it, else the core's.
  bool isVoipMuted();
  bool isTelephoneMuted() const { return propertyBoolValueWithName("is_telephone_muted"); }
  // Kept once non-zero, until cleanLocalCache.
  uint64_t ssrc();
  void setSsrc(uint64_t ssrc) { ssrc_ = ssrc; }
  bool isPresenter() const { return propertyBoolValueWithName("is_presenter"); }
  bool isHost() const { return propertyBoolValueWithName("is_host"); }
  bool isDeletedRoster() const { return propertyBoolValueWithName("is_deleted"); }
  bool isRosterOnline() const { return propertyBoolValueWithName("isonline"); }
  bool isTeam() const { return propertyBoolValueWithName("is_team"); }
  // The integer of "roster_tag"; 0 without one.
  int64_t tag() const;
  // The team of the "team" id, kept while the id stays; the last one while
  // the core names none.
  std::shared_ptr<QVTeam> team();
  void setTeam(std::shared_ptr<QVTeam> team) { team_ = std::move(team); }

  // Also forgets the ssrc.
  void cleanLocalCache() override;

  // "ROSTER_SET_TAG"; the completion hears the final answer once.
  void setTag(int64_t tag, Completion completion);
  // Types kPicture to kPicture4x; any other is refused with 400.
  void fetchProfilePicturePathWithType(unsigned type, PathCompletion completion);

  std::string description();

 private:
  uint64_t updateTypes_ = 0;
  uint64_t ssrc_ = 0;
  std::optional<bool> isMyself_;
  std::shared_ptr<QVTeam> team_;
};
