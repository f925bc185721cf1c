#include "model/binder/QVOrgPublicBinder.h"

bool QVOrgPublicBinder::isOwner() {
  if (!isOwnerCache_) isOwnerCache_ = propertyBoolValueWithName("is_board_owner");
  return *isOwnerCache_;
}

void QVOrgPublicBinder::updateFavorite(bool favorite, Completion completion) {
  QVISDKRequest update = request("UPDATE_ORG_PUBLIC_BOARD", objectId(), uuid());
  update.addDataWithKey("is_favorite", favorite);
  sendCommandRequest(std::move(update), std::move(completion));
}

void QVOrgPublicBinder::clearUnReadMessagesWithCompletionHandler(Completion completion) {
  sendCommandRequest(request("UPDATE_ORG_PUBLIC_BOARD", objectId(), uuid()), std::move(completion));
}
