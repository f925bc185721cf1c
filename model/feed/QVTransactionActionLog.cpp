/*
 * Resolves the feed text of a pressed button by locking the owning step and searching its decoded
 * buttons.
 */
#include "model/feed/QVTransactionActionLog.h"

#include "model/feed/QVTransactionStep.h"

std::optional<std::string> QVTransactionActionLog::feedMessage() const {
  const std::shared_ptr<QVTransactionStep> owner = step_.lock();
  if (!owner) return std::nullopt;
  return QVTransactionStep::feedMessageOf(owner->buttons(), buttonID());
}
