// What the core knows of the entity's item: its kind, its flow, and the feed
// item id of a sequence.
#include <cinttypes>
#include <cstdio>
#include <utility>

#include "model/bridge/QVModelWrapper.h"
#include "model/entry/QVEntityMakers.h"
#include "model/entry/QVEntryBase.h"

// Works from the answer that the send returns at once, as no completion is passed. A missing
// answer, absent data, a false is_existed or a type name outside kTypes gives kObjectTypeNone.
int QVEntryBase::getObjectType() {
  static const std::pair<const char*, int> kTypes[] = {
      {"CQVFile", kObjectTypeFile},           {"CQVPage", kObjectTypePage},  {"CQVBoardSignature", kObjectTypeSignature},
      {"CQVFeed", kObjectTypeFeed},           {"CQVFlow", kObjectTypeFlow},  {"CQVSignaturePage", kObjectTypePage},
      {"CQVFolder", kObjectTypeFolder},
  };
  QVISDKRequest request;
  request.setRequestType("IS_OBJECT_EXISTED");
  request.setObjectId(objectId_);
  request.setItemId(uuid());
  const QVISDKResponsePtr answer = sendCommandRequest(std::move(request), nullptr);
  const std::shared_ptr<QVISDKResponseData> data = answer ? answer->data() : nullptr;
  if (!data || !data->boolValueWithKey("is_existed")) return kObjectTypeNone;
  const std::string type = data->stringValueWithKey("item_type").value_or(std::string());
  for (const auto& [name, kind] : kTypes) {
    if (type == name) return kind;
  }
  return kObjectTypeNone;
}

// Only a non-empty flow id fills catchedFlow_. After a failed or empty answer it stays null, so
// the next call asks the core again.
std::shared_ptr<QVFlow> QVEntryBase::getFlow() {
  if (catchedFlow_) return catchedFlow_;
  QVISDKRequest request;
  request.setRequestType("GET_FLOW_FROM_ITEMOBJECT");
  request.setObjectId(objectId_);
  request.addDataWithKey("item_id", uuid());
  const QVISDKResponsePtr answer = sendCommandRequest(std::move(request), nullptr);
  const std::shared_ptr<QVISDKResponseData> data = answer ? answer->data() : nullptr;
  const std::string flowId = data ? data->stringValueWithKey("flow_id").value_or(std::string()) : std::string();
  if (!flowId.empty()) catchedFlow_ = QVMakeFlow(flowId, objectId_);
  return catchedFlow_;
}

std::shared_ptr<QVFlow> QVEntryBase::getFlowWithItemID(const std::string& itemId, const std::string& objectId) const {
  // An empty objectId stands for this entity's own object. Both choices outlive the call, so the
  // reference needs no copy.
  const std::string& object = objectId.empty() ? objectId_ : objectId;
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  // Without a wrapper the type is empty, which leads to the to-do flow below, as an unknown type
  // does.
  const std::string type = wrapper ? wrapper->stringValueWithPropertyName("todo_type", object, itemId) : std::string();
  if (type == "pure_flow_todo" || type == "flow_todo" || type == "invalid_todo") {
    return QVMakeFlow(itemId, object);
  }
  // A plain to-do, outside any flow.
  return QVMakeTodoFlow(itemId, object);
}

std::string QVEntryBase::getFeedItemIdWithSequence(uint64_t sequence) {
  constexpr uint64_t kLowDigits = 1000000000000;  // the last group: 12 digits
  constexpr uint64_t kHighDigits = 10000000000000000;  // the last two groups: 16 digits
  char text[64];
  if (sequence < kLowDigits) {
    std::snprintf(text, sizeof text, "00000000-0000-0000-0000-%012" PRIu64, sequence);
  } else {
    // For 123456789012345678 the groups are 12, 123456 % 10000 = 3456 and 789012345678, giving
    // "00000000-0000-0012-3456-789012345678". The largest uint64_t leaves 1844 in the first of
    // them, so four digits always suffice.
    std::snprintf(text, sizeof text, "00000000-0000-%04" PRIu64 "-%04" PRIu64 "-%012" PRIu64,
                  sequence / kHighDigits, (sequence / kLowDigits) % 10000, sequence % kLowDigits);
  }
  return text;
}
