/*
 * Resolves the objects and the address linked to a resource from what the core reports, keeping
 * its creator once found.
 */
#include "model/file/QVResource.h"

#include <utility>

#include "model/common/QVLog.h"
#include "model/entry/QVMemo.h"
#include "model/file/QVFile.h"
#include "model/member/QVBaseMember.h"

std::shared_ptr<QVBaseMember> QVResource::creator() {
  if (creator_) return creator_;
  const std::string id = propertyStringValueWithName("resource");
  if (!id.empty()) creator_ = std::make_shared<QVBaseMember>(id, objectId());
  return creator_;
}

std::optional<std::string> QVResource::url() const {
  std::string text = propertyStringValueWithName("url");
  if (text.empty()) return std::nullopt;
  return text;
}

// A newly made file takes over this resource's object id, so both stay in the same binder.
std::shared_ptr<QVFile> QVResource::file() {
  return QVMemoised(file_, propertyStringValueWithName("resource_file"),
                    [&](const std::string& id) { return std::make_shared<QVFile>(id, objectId()); });
}
