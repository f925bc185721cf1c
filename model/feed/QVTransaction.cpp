/*
 * Builds a transaction's ordered step list from a core request and derives the current step from
 * that list. steps() turns the answered ids into step objects, keeps those objects in stepMap_ for
 * the next call, and sorts them by order number. currentOrderNumber() walks that same sorted
 * result, so it costs one list request plus reads per step. The creator stays cached until
 * cleanLocalCache().
 */
#include "model/feed/QVTransaction.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "model/feed/QVTransactionStep.h"
#include "model/member/QVBaseMember.h"
#include "model/member/QVEntityIds.h"
#include "model/records/QVString.h"

std::shared_ptr<QVBaseMember> QVTransaction::creator() {
  if (!creator_)
    creator_ = std::make_shared<QVBaseMember>(propertyStringValueWithName("creator"), objectId());
  return creator_;
}

QVEntityList<QVTransactionStep> QVTransaction::steps() {
  QVISDKRequest request;
  request.setRequestType("RETRIEVE_LIST");
  request.setRequestId(QVString::GUID());
  request.setObjectId(objectId());
  request.setItemId(uuid());
  request.addDataWithKey("property", "steps");
  const QVISDKResponsePtr answer = sendListReadRequest(std::move(request));
  // No answer or a refusal leaves data null, which ends as an empty step list.
  const std::shared_ptr<QVISDKResponseData> data =
      answer && answer->code() == QVISDKResponse::kCodeSuccess ? answer->data() : nullptr;
  std::vector<std::string> ids;
  for (const QVISDKResponseData& item :
       (data ? data->datasWithKey("steps") : std::nullopt).value_or(std::vector<QVISDKResponseData>())) {
    ids.push_back(item.stringValueWithKey("id").value_or(std::string()));
  }
  const std::shared_ptr<QVTransaction> self = std::static_pointer_cast<QVTransaction>(shared_from_this());
  QVEntityList<QVTransactionStep> list =
      QVEntityIds::reuse<QVTransactionStep>(ids, stepMap_, [&](const std::string& id) {
        auto step = std::make_shared<QVTransactionStep>(id, objectId());
        step->setTransaction(self);
        return step;
      });
  // Each order is read from the core once, not at every comparison.
  std::vector<std::pair<uint64_t, std::shared_ptr<QVTransactionStep>>> ordered;
  ordered.reserve(list.size());
  // std::move is only a cast here, so orderNumber() still reads a live step before the pair takes
  // it.
  for (std::shared_ptr<QVTransactionStep>& step : list) ordered.emplace_back(step->orderNumber(), std::move(step));
  // Steps with equal numbers, such as several reported as 0, keep the core's order.
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t n = 0; n < ordered.size(); ++n) list[n] = std::move(ordered[n].second);
  return list;
}

uint64_t QVTransaction::currentOrderNumber() {
  for (const std::shared_ptr<QVTransactionStep>& step : steps()) {
    // With logs on orders 1 and 2 but none on 3, this returns 3.
    if (step->actionLogs().empty()) return step->orderNumber();
  }
  return kNoCurrentStep;
}

void QVTransaction::cleanLocalCache() {
  QVEntryBase::cleanLocalCache();
  creator_.reset();
  setCatchedFlow(nullptr);
}
