#include "feed/QVTransaction.h"

#include <algorithm>
#include <utility>

#include "feed/QVTransactionStep.h"
#include "member/QVBaseMember.h"
#include "member/QVEntityIds.h"
#include "records/QVString.h"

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
  std::stable_sort(list.begin(), list.end(),
                   [](const auto& a, const auto& b) { return a->orderNumber() < b->orderNumber(); });
  return list;
}

uint64_t QVTransaction::currentOrderNumber() {
  for (const std::shared_ptr<QVTransactionStep>& step : steps()) {
    if (step->actionLogs().empty()) return step->orderNumber();
  }
  return kNoCurrentStep;
}

void QVTransaction::cleanLocalCache() {
  QVEntryBase::cleanLocalCache();
  creator_.reset();
  setCatchedFlow(nullptr);
}
