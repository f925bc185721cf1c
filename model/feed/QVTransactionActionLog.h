// The record of one button press in a transaction step. Item id: the log
// id; object id: the binder id. It refers to its step weakly.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "model/entry/QVEntryBase.h"

class QVTransactionStep;

class QVTransactionActionLog : public QVEntryBase {
 public:
  QVTransactionActionLog(std::string itemId, std::string objectId)
      : QVEntryBase(std::move(itemId), std::move(objectId)) {}

  void setStep(const std::shared_ptr<QVTransactionStep>& step) { step_ = step; }
  std::string buttonID() const { return propertyStringValueWithName("click_btn_id"); }
  // Milliseconds since 1970.
  uint64_t timestamp() const { return propertyUInt64ValueWithName("click_btn_timestamp"); }
  std::string ip() const { return propertyStringValueWithName("click_btn_from_ip"); }
  // The feed text of the pressed button; none when the step is gone or no
  // button matches.
  std::optional<std::string> feedMessage() const;

 private:
  std::weak_ptr<QVTransactionStep> step_;
};
