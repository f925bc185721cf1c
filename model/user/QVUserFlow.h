// One entry of the signed-in user's own list of flows: a flow of one of the
// user's binders. Item id: the user flow's id; object id: the object whose
// list holds it, which its dismissal names.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "model/entry/QVEntryBase.h"

class QVBinder;

class QVUserFlow : public QVEntryBase {
 public:
  QVUserFlow(std::string itemId, std::string objectId)
      : QVEntryBase(std::move(itemId), std::move(objectId)) {}

  std::string innerBinderID() const { return propertyStringValueWithName("user_flow_board"); }
  std::string binderID() const { return propertyStringValueWithName("user_flow_board_id"); }
  uint64_t timestamp() const { return propertyUInt64ValueWithName("timestamp"); }
  bool isDeleted() const { return propertyBoolValueWithName("is_deleted"); }
  // Made once the core names the flow and its binder; kept.
  std::shared_ptr<QVFlow> flow();
  // The user's listed binder of binderID, else a binder of the inner board;
  // kept once made.
  std::shared_ptr<QVBinder> binder();
  // Completes once with the core's answer.
  void dismissWithCompletionHandler(Completion completion);

 private:
  std::shared_ptr<QVFlow> flow_;
  std::shared_ptr<QVBinder> binder_;
};
