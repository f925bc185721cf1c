// A public binder of the user's organisation, with its own favourite and
// unread-badge requests.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "model/binder/QVBinder.h"

class QVBinderMember;

class QVOrgPublicBinder : public QVBinder {
 public:
  QVOrgPublicBinder(std::string itemId, std::string objectId) : QVBinder(std::move(itemId), std::move(objectId)) {}

  // "is_board_owner", kept once read.
  bool isOwner() override;
  bool isFollowed() const { return propertyBoolValueWithName("is_follow"); }
  void updateFavorite(bool favorite, Completion completion) override;
  void clearUnReadMessagesWithCompletionHandler(Completion completion) override;

  // A plain stored value.
  const std::shared_ptr<QVBinderMember>& publicBinderOwner() const { return publicBinderOwner_; }
  void setPublicBinderOwner(std::shared_ptr<QVBinderMember> owner) { publicBinderOwner_ = std::move(owner); }

 private:
  std::shared_ptr<QVBinderMember> publicBinderOwner_;
  std::optional<bool> isOwnerCache_;
};
