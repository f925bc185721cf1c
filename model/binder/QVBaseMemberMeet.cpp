// A member's personal meeting room: filed beside the binders it makes, above
// the member itself.
#include "model/binder/QVBinder.h"
#include "model/bridge/QVModelWrapper.h"
#include "model/member/QVBaseMember.h"

std::shared_ptr<QVBinder> QVBaseMember::personalMeet() {
  if (personalMeetCatch_) return personalMeetCatch_;
  const std::string roomId = propertyStringValueWithName("personal_room");
  if (roomId.empty()) return personalMeetCatch_;
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  personalMeetCatch_ = QVBinder::initWithId(roomId, wrapper ? wrapper->currentUserId() : std::string());
  return personalMeetCatch_;
}
