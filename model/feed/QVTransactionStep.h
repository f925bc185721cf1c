// One step of a transaction: its assignee, its buttons and the action logs
// of their presses. Item id: the step id; object id: the binder id. It refers
// to its transaction weakly.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/entry/QVEntryBase.h"

class QVBaseMember;
class QVTransaction;
class QVTransactionActionLog;

class QVTransactionStep : public QVEntryBase {
 public:
  QVTransactionStep(std::string itemId, std::string objectId)
      : QVEntryBase(std::move(itemId), std::move(objectId)) {}

  void setTransaction(const std::shared_ptr<QVTransaction>& transaction) { transaction_ = transaction; }
  std::shared_ptr<QVTransaction> transaction() const { return transaction_.lock(); }

  // The JSON text of the buttons.
  std::string actions() const { return propertyStringValueWithName("actions"); }
  // actions decoded: an array of objects with "id" and "feed_msg"; none when
  // the text is absent or no JSON.
  std::optional<Json::Value> buttons() const;
  // Kept once the core names one, until cleanLocalCache.
  std::shared_ptr<QVBaseMember> assignee();
  // The core reports the order as a signed 32-bit number; none below 0.
  uint64_t orderNumber() const {
    const int order = propertyIntValueWithName("order_number");
    return order > 0 ? static_cast<uint64_t>(order) : 0;
  }
  uint64_t actionStyle() const { return propertyUInt64ValueWithName("action_style"); }
  // In the core's order; a log listed again is the same object.
  QVEntityList<QVTransactionActionLog> actionLogs();
  // The feed text of the button of each action log, where it has one.
  std::vector<std::string> feedMessages();
  // The transaction is active, this is its current step, and it is the
  // signed-in user's.
  bool isActive();

  // The "feed_msg" of the first button of buttons whose id is buttonId.
  static std::optional<std::string> feedMessageOf(const std::optional<Json::Value>& buttons,
                                                  const std::string& buttonId);

  // Forgets the assignee.
  void cleanLocalCache() override;

 private:
  std::weak_ptr<QVTransaction> transaction_;
  std::shared_ptr<QVBaseMember> assignee_;
  QVEntityMap<QVTransactionActionLog> actionLogMap_;
};
