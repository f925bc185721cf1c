/*
 * Reads a category's name, type and binder count from the core, through a memo keyed by property
 * name while enableCatch() holds, and sends the request that renames it.
 */
#include "model/binder/QVCategory.h"

#include "model/common/QVLog.h"
#include "model/records/QVString.h"

Json::Value QVCategory::cached(const std::string& name, Json::Value (QVCategory::*read)(const std::string&) const) {
  if (!enableCatch()) return (this->*read)(name);
  const auto found = localCache().find(name);
  if (found != localCache().end()) return found->second;
  // The result is stored as read, even an empty string or zero, so later calls repeat it until the
  // entry is removed.
  return localCache()[name] = (this->*read)(name);
}

std::string QVCategory::name() { return cached("name", &QVCategory::readString).asString(); }

int QVCategory::categoryType() {
  const Json::Value type = cached("category_type", &QVCategory::readNumber);
  return static_cast<int>(QVISDKResponseData::toUInt64(&type));
}

uint64_t QVCategory::binderCount() {
  const Json::Value count = cached("boards_count", &QVCategory::readNumber);
  return QVISDKResponseData::toUInt64(&count);
}

void QVCategory::updateWithNewName(const std::optional<std::string>& name, Completion completion) {
  if (!name) {
    // Only a missing name is refused here; an empty string is still a name and goes on into the
    // request.
    if (completion) completion(QVError::errorWithCode(400));
    return;
  }
  QVISDKRequest update;
  update.setRequestType("UPDATE_CATEGORY");
  update.setRequestId(QVString::GUID());
  update.setObjectId(objectId());
  update.setItemId(uuid());
  update.addDataWithKey("category_name", *name);
  QVMODEL_LOG_INFO("send request with request id = %s", update.requestId().c_str());
  // One completion, from whichever final answer comes first.
  sendCommandRequest(std::move(update), std::move(completion));
}
