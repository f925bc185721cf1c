/*
 * Reads a to-do's members and references through core properties, and sends its marks as update
 * commands. Members and references are remembered by id, so repeated reads give the same objects
 * while the ids stay the same. A mark is built as a request, turned to text and sent through
 * markTodoRequest(), which also accepts a text prepared elsewhere.
 */
#include "model/feed/QVTodo.h"

#include <utility>

#include "model/common/QVLog.h"
#include "model/entry/QVMemo.h"
#include "model/feed/QVReference.h"
#include "model/member/QVBaseMember.h"
#include "model/member/QVBinderMember.h"
#include "model/records/QVString.h"

std::shared_ptr<QVBinderMember> QVTodo::creator() {
  return QVMemoised(creator_, propertyStringValueWithName("creator"),
                    [&](const std::string& id) { return std::make_shared<QVBinderMember>(id, objectId()); });
}

std::shared_ptr<QVBaseMember> QVTodo::assignee() {
  const std::string id = propertyStringValueWithName("assignee");
  // Returns before QVMemoised, leaving assignee_ untouched, so the same member comes back if the
  // core names its id again.
  if (id.empty()) return nullptr;
  return QVMemoised(assignee_, id, [&](const std::string& made) {
    return std::make_shared<QVBaseMember>(made, objectId());
  });
}

QVEntityList<QVReference> QVTodo::references() {
  QVEntityList<QVReference> listed;
  QVEntityMap<QVReference> now;
  for (const std::string& id : propertyStringArrayValueWithName("todo_references").value_or(std::vector<std::string>())) {
    if (id.empty()) continue;
    const auto known = referencesMap_.find(id);
    // Asking for the files and pages costs one core read per reference. One left out is also
    // missing from the new map, so if it returns later it is a new object.
    std::shared_ptr<QVReference> reference =
        known != referencesMap_.end() ? known->second : std::make_shared<QVReference>(id, objectId());
    // A reference whose files and pages are gone is left out.
    if (reference->fileOrPages().empty()) continue;
    now[id] = reference;
    listed.push_back(std::move(reference));
  }
  referencesMap_ = std::move(now);
  return listed;
}

void QVTodo::mark(const char* key, bool flag, Completion completion) {
  QVMODEL_LOG_INFO("mark to-do %s: %s", uuid().c_str(), key);
  QVISDKRequest update;
  update.setRequestType("UPDATE_TODO");
  update.setRequestId(QVString::GUID());
  update.setObjectId(objectId());
  update.setItemId(uuid());
  update.addDataWithKey(key, flag);
  markTodoRequest(update.serializeAsString().value_or(std::string()), update.requestId(),
                  std::move(completion));
}

void QVTodo::markWithFlag(bool favorite, Completion completion) {
  mark("is_favorite", favorite, std::move(completion));
}

void QVTodo::markCompleteWithFlag(bool complete, Completion completion) {
  mark("is_complete", complete, std::move(completion));
}

void QVTodo::markTodoRequest(const std::string& text, const std::string& requestId, Completion completion) {
  QVISDKRequest command;
  // Text that does not parse becomes an empty object, and the command is still sent.
  command.setContent(QVString::jsonObj(text).value_or(Json::Value(Json::objectValue)));
  command.setRequestId(requestId);
  // A pending later answer keeps the command open: only a final one completes.
  sendCommandRequest(std::move(command), std::move(completion));
}

bool QVTodo::isExactlyEqualToEntry(const QVEntryBase& other) const {
  if (this == &other) return true;
  // Within one binder the entries are compared as such; across binders the ids cannot match up, so
  // the sequence decides.
  if (other.objectId() == objectId()) return isEqualToEntry(other);
  return other.sequence() == sequence();
}

int QVTodo::compareByDate(const QVTodo& other) const {
  // Compared, not subtracted: the times are unsigned, and 5 - 9 would wrap to a huge positive
  // number. Here 9 against 5 gives -1.
  const uint64_t mine = createdTime();
  const uint64_t theirs = other.createdTime();
  if (mine > theirs) return -1;
  return mine < theirs ? 1 : 0;
}
