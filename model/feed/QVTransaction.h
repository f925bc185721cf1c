// A transaction of a binder: a workflow of steps, each assigned to a member,
// whose buttons record action logs when pressed. Item id: the transaction
// id; object id: the binder id. Reads go to the core on every call.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "model/entry/QVEntryBase.h"

class QVBaseMember;
class QVTransactionStep;

class QVTransaction : public QVEntryBase {
 public:
  // currentOrderNumber when every step has action logs, or there are none.
  static constexpr uint64_t kNoCurrentStep = std::numeric_limits<uint64_t>::max();

  QVTransaction(std::string itemId, std::string objectId)
      : QVEntryBase(std::move(itemId), std::move(objectId)) {}

  // Kept until cleanLocalCache.
  std::shared_ptr<QVBaseMember> creator();
  std::string title() const { return propertyStringValueWithName("title"); }
  std::string content() const { return propertyStringValueWithName("content"); }
  std::string displayStatus() const { return propertyStringValueWithName("display_status"); }
  bool isActive() const { return propertyBoolValueWithName("is_active"); }
  bool isAssignToMe() const { return propertyBoolValueWithName("is_assign_to_me"); }
  // Asked of the core at every call, by order number; a step listed again
  // is the same object. Empty when the core answers no list.
  QVEntityList<QVTransactionStep> steps();
  // The order number of the first step without action logs.
  uint64_t currentOrderNumber();
  std::shared_ptr<QVFlow> flow() { return getFlow(); }

  // Forgets the creator and the flow.
  void cleanLocalCache() override;

 private:
  std::shared_ptr<QVBaseMember> creator_;
  QVEntityMap<QVTransactionStep> stepMap_;
};
