// A flow of a binder: the discussion and task thread around one base object
// (a comment, page, position comment, sign file, meeting, file or
// transaction, or the flow itself for a to-do or pure flow). Item id: the
// flow id; object id: the binder id. It can also stand for a plain to-do
// that belongs to no flow, and then answers from the to-do where it can.
// Reads go to the core on every call; the kind and base object are kept
// until cleanLocalCache.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/entry/QVEntryBase.h"

class QVBaseMember;
class QVFeed;
class QVReference;
class QVTodo;

class QVFlow : public QVEntryBase {
 public:
  // todoType.
  static constexpr int kTodoTypeNone = 0;
  static constexpr int kTodoTypePlainTodo = 1;
  static constexpr int kTodoTypeFlowTodo = 2;
  static constexpr int kTodoTypePureFlow = 3;
  static constexpr int kTodoTypeInvalid = 4;
  // type: the kind of the base object.
  static constexpr int kTypeComment = 10;
  static constexpr int kTypePage = 20;
  static constexpr int kTypePositionComment = 30;
  static constexpr int kTypeSelf = 40;
  static constexpr int kTypeSignFile = 50;
  static constexpr int kTypeMeet = 60;
  static constexpr int kTypeFile = 70;
  static constexpr int kTypeTransaction = 80;

  QVFlow(std::string itemId, std::string objectId);
  // initWithTodo: on the to-do's ids.
  explicit QVFlow(std::shared_ptr<QVTodo> todo);

  // The wrapped to-do; null for a flow of its own.
  const std::shared_ptr<QVTodo>& todo() const { return todo_; }
  // 1 for a wrapped to-do (without asking the core); else by the core's
  // "todo_type": 2 "flow_todo", 3 "pure_flow_todo", 4 "invalid_todo", 0 other.
  int todoType() const;
  // The base object's kind; 40 for a wrapped to-do or pure flow the core
  // gives none, 20 for a position-comment kind whose comment is a plain one.
  // Kept once non-zero.
  int type();
  // The entity of the base object; the flow itself for a wrapped to-do or
  // pure flow without one. Kept once found.
  std::shared_ptr<QVEntryBase> baseObject();
  // Who made the base object (of a wrapped to-do, the to-do's creator).
  std::shared_ptr<QVBaseMember> actor();

  std::string name() const { return propertyStringValueWithName("name"); }
  std::string note() const { return propertyStringValueWithName("note"); }
  std::string clientUUID() const { return propertyStringValueWithName("client_uuid"); }
  std::string binderID() const;
  uint64_t checkListCount() const { return UnsignedOf("checklist_count"); }
  uint64_t completedActionsCount() const { return UnsignedOf("total_completed_actions"); }
  uint64_t actionsCount() const { return UnsignedOf("total_actions"); }
  uint64_t replyCount();
  bool isBookMarked() const { return propertyBoolValueWithName("is_bookmarked"); }
  bool hasReferences() const { return propertyBoolValueWithName("has_references"); }
  bool isDeleted() const { return propertyBoolValueWithName("is_deleted"); }
  bool isMarked() const { return propertyBoolValueWithName("is_marked"); }
  uint64_t reminderTime() const { return propertyUInt64ValueWithName("my_reminder_time"); }
  // The three values below answer a local override until the core reports
  // the same value, which clears it.
  uint64_t dueDate();
  bool isCompleted();
  // The same member while the core names the same id.
  std::shared_ptr<QVBaseMember> assignee();
  // The member assignee() answers while the core names its id.
  void setAssignee(std::shared_ptr<QVBaseMember> assignee) { assignee_ = std::move(assignee); }
  // A related flow, held weakly for the caller; the flow acts on none.
  std::shared_ptr<QVFlow> userFlow() const { return userFlow_.lock(); }
  void setUserFlow(const std::shared_ptr<QVFlow>& flow) { userFlow_ = flow; }
  void setCachedDueDateTimestamp(std::optional<uint64_t> dueDate) { cachedDueDateTimestamp_ = dueDate; }
  const std::optional<uint64_t>& cachedDueDateTimestamp() const { return cachedDueDateTimestamp_; }
  void setCachedCompleted(std::optional<bool> completed) { cachedCompleted_ = completed; }
  const std::optional<bool>& cachedCompleted() const { return cachedCompleted_; }
  void setCachedAssignee(std::shared_ptr<QVBaseMember> assignee) { cachedAssignee_ = std::move(assignee); }
  const std::shared_ptr<QVBaseMember>& cachedAssignee() const { return cachedAssignee_; }
  // Of the flow itself, or of its base object (0 without one).
  uint64_t createdTime();
  // The feed that made the base object; kept once named.
  std::shared_ptr<QVFeed> createdFeed();
  // New entities at every call.
  std::vector<std::shared_ptr<QVFeed>> activities() const;
  // A wrapped to-do's references; else new references at every call.
  QVEntityList<QVReference> references();

  // Newest first: -1 when other is older, 1 when newer, 0 when equal.
  int compareByDate(QVFlow& other);

  // Forgets the kind and the base object.
  void cleanLocalCache() override;

 private:
  uint64_t UnsignedOf(const char* name) const {
    return static_cast<uint64_t>(propertyIntValueWithName(name));
  }
  // The base object made from the core's id and raw kind; null for an
  // unknown kind.
  std::shared_ptr<QVEntryBase> makeBaseObject(const std::string& baseId, int rawType);

  std::shared_ptr<QVTodo> todo_;
  int baseObjectTypeCatch_ = 0;
  std::shared_ptr<QVEntryBase> baseObjectCatch_;
  std::shared_ptr<QVFeed> createdFeedCatch_;
  std::shared_ptr<QVBaseMember> assignee_;
  std::optional<uint64_t> cachedDueDateTimestamp_;
  std::optional<bool> cachedCompleted_;
  std::shared_ptr<QVBaseMember> cachedAssignee_;
  std::weak_ptr<QVFlow> userFlow_;
};
