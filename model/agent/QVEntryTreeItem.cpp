/*
 * Builds requests addressed to one item and reads its children with them. The read takes its
 * result from the answer that sendListReadRequest returns, and an absent, failed or empty answer
 * gives an empty list.
 */
#include "model/agent/QVEntryTreeItem.h"

#include "model/agent/QVEntry.h"
#include "model/records/QVString.h"

QVISDKRequest QVEntryTreeItem::itemRequest(const char* type, const std::string& itemId) const {
  QVISDKRequest request;
  request.setRequestType(type);
  request.setRequestId(QVString::GUID());
  request.setObjectId(objectId());
  request.setItemId(itemId);
  return request;
}

std::vector<std::shared_ptr<QVEntry>> QVEntryTreeItem::entries() {
  QVISDKRequest request = itemRequest("RETRIEVE_LIST");
  request.addDataWithKey("property", "entries");
  const QVISDKResponsePtr answer = sendListReadRequest(std::move(request));
  std::vector<std::shared_ptr<QVEntry>> children;
  if (!answer || answer->code() != QVISDKResponse::kCodeSuccess) return children;
  const std::shared_ptr<QVISDKResponseData> data = answer->data();
  const auto items = data ? data->datasWithKey("entries") : std::nullopt;
  if (!items) return children;
  for (const QVISDKResponseData& item : *items) {
    const std::string id = item.stringValueWithKey("id").value_or(std::string());
    // Each read makes new QVEntry objects. An item without an id is skipped, as requests and
    // property reads could not address it.
    if (!id.empty()) children.push_back(std::make_shared<QVEntry>(id, objectId()));
  }
  return children;
}
