// A to-do of a binder: its reads, its creator and assignee, and the two
// marks (favourite, complete). Item id: the to-do id; object id: the binder
// id. Reads go to the core on every call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "model/entry/QVEntryBase.h"

class QVBaseMember;
class QVBinderMember;
class QVReference;

class QVTodo : public QVEntryBase {
 public:
  QVTodo(std::string itemId, std::string objectId) : QVEntryBase(std::move(itemId), std::move(objectId)) {}

  std::string name() const { return propertyStringValueWithName("name"); }
  std::string note() const { return propertyStringValueWithName("note"); }
  // Milliseconds since 1970.
  uint64_t dueDate() const { return propertyUInt64ValueWithName("due_date"); }
  uint64_t reminderTime() const { return propertyUInt64ValueWithName("my_reminder_time"); }
  bool isCompleted() const { return propertyBoolValueWithName("is_completed"); }
  bool isDeleted() const { return propertyBoolValueWithName("is_deleted"); }
  bool isMarked() const { return propertyBoolValueWithName("is_marked"); }
  bool hasReferences() const { return propertyBoolValueWithName("has_references"); }
  bool isServerTodo() const { return propertyBoolValueWithName("is_server_todo"); }
  uint64_t activityCount() const { return propertyUInt64ValueWithName("activity_count"); }
  uint64_t commentCount() const { return propertyUInt64ValueWithName("comment_count"); }
  std::string binderId() const { return propertyStringValueWithName("binder_id"); }
  // The same member while the core names the same id, and the last one while
  // it names none.
  std::shared_ptr<QVBinderMember> creator();
  // The same member while the core names the same id; none while it names none.
  std::shared_ptr<QVBaseMember> assignee();
  // The members creator() and assignee() answer while the core names their ids.
  void setCreator(std::shared_ptr<QVBinderMember> creator) { creator_ = std::move(creator); }
  void setAssignee(std::shared_ptr<QVBaseMember> assignee) { assignee_ = std::move(assignee); }
  std::shared_ptr<QVFlow> flow() { return getFlow(); }
  // The references whose files or pages are still there, asked of the core
  // at every call; a reference listed again is the same object.
  QVEntityList<QVReference> references();
  const QVEntityMap<QVReference>& referencesMap() const { return referencesMap_; }
  // The references the next references() reuses by id.
  void setReferencesMap(QVEntityMap<QVReference> map) { referencesMap_ = std::move(map); }

  // Each completion is called once, with the command's final answer.
  void markWithFlag(bool favorite, Completion completion);
  void markCompleteWithFlag(bool complete, Completion completion);
  // Sends a request text under its id as a command of this to-do.
  void markTodoRequest(const std::string& request, const std::string& requestId, Completion completion);

  // The same entry, or a to-do of another binder with the same sequence.
  bool isExactlyEqualToEntry(const QVEntryBase& other) const;
  // Newest first: -1 when this one was created later, 1 when earlier.
  int compareByDate(const QVTodo& other) const;

 private:
  void mark(const char* key, bool flag, Completion completion);

  std::shared_ptr<QVBinderMember> creator_;
  std::shared_ptr<QVBaseMember> assignee_;
  QVEntityMap<QVReference> referencesMap_;
};
