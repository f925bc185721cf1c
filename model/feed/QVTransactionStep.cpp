/*
 * Answers what a step shows and whether it is the signed-in user's turn, reading the core anew
 * except for the cached assignee. Action logs hold button ids, and feedMessageOf() matches these
 * against the decoded buttons, both for a single log and for feedMessages(). isActive() climbs to
 * the owning transaction, which must still be alive, and compares order numbers there.
 */
#include "model/feed/QVTransactionStep.h"

#include <utility>

#include "model/common/QVLog.h"
#include "model/feed/QVTransaction.h"
#include "model/feed/QVTransactionActionLog.h"
#include "model/member/QVBaseMember.h"
#include "model/member/QVEntityIds.h"
#include "model/records/QVString.h"

std::optional<Json::Value> QVTransactionStep::buttons() const {
  const std::string text = actions();
  if (text.empty()) return std::nullopt;
  std::optional<Json::Value> decoded = QVString::jsonObj(text);
  if (!decoded) QVMODEL_LOG_FAILED("the actions of step %s are no JSON", uuid().c_str());
  return decoded;
}

std::shared_ptr<QVBaseMember> QVTransactionStep::assignee() {
  if (assignee_) return assignee_;
  const std::string id = propertyStringValueWithName("assignee");
  // An empty id is asked again next time.
  if (id.empty()) return std::make_shared<QVBaseMember>(id, objectId());
  assignee_ = std::make_shared<QVBaseMember>(id, objectId());
  return assignee_;
}

QVEntityList<QVTransactionActionLog> QVTransactionStep::actionLogs() {
  const std::shared_ptr<QVTransactionStep> self =
      std::static_pointer_cast<QVTransactionStep>(shared_from_this());
  return QVEntityIds::reuse<QVTransactionActionLog>(
      propertyStringArrayValueWithName("action_logs"), actionLogMap_, [&](const std::string& id) {
        auto log = std::make_shared<QVTransactionActionLog>(id, objectId());
        log->setStep(self);
        return log;
      });
}

std::optional<std::string> QVTransactionStep::feedMessageOf(const std::optional<Json::Value>& buttons,
                                                            const std::string& buttonId) {
  if (!buttons || !buttons->isArray()) return std::nullopt;
  for (const Json::Value& button : *buttons) {
    // The object check comes first because jsoncpp cannot look up a name in a string or number; a
    // missing id reads as null and is skipped.
    if (!button.isObject() || !button["id"].isString() || button["id"].asString() != buttonId) continue;
    // The first match ends the search even without a text, so a later button with the same id is
    // not tried.
    if (!button["feed_msg"].isString()) return std::nullopt;
    return button["feed_msg"].asString();
  }
  return std::nullopt;
}

std::vector<std::string> QVTransactionStep::feedMessages() {
  std::vector<std::string> messages;
  // Decoded once for all logs, while each log's own feedMessage() decodes again.
  const std::optional<Json::Value> decoded = buttons();
  for (const std::shared_ptr<QVTransactionActionLog>& log : actionLogs()) {
    if (std::optional<std::string> message = feedMessageOf(decoded, log->buttonID())) {
      messages.push_back(std::move(*message));
    }
  }
  return messages;
}

bool QVTransactionStep::isActive() {
  const std::shared_ptr<QVTransaction> owner = transaction();
  // The list request behind currentOrderNumber() is sent only for an active transaction. When
  // every step has logs it returns the largest 64-bit value, which no order number reaches.
  if (!owner || !owner->isActive() || orderNumber() != owner->currentOrderNumber()) return false;
  const std::shared_ptr<QVBaseMember> member = assignee();
  return member && !member->uuid().empty() && member->isMyself();
}

void QVTransactionStep::cleanLocalCache() {
  QVEntryBase::cleanLocalCache();
  assignee_.reset();
}
