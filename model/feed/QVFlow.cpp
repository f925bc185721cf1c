#include "model/feed/QVFlow.h"

#include <utility>

#include "model/bridge/QVModelWrapper.h"
#include "model/entry/QVEntityMakers.h"
#include "model/entry/QVMemo.h"
#include "model/feed/QVComment.h"
#include "model/feed/QVFeed.h"
#include "model/feed/QVPagePositionComment.h"
#include "model/feed/QVReference.h"
#include "model/feed/QVTodo.h"
#include "model/feed/QVTransaction.h"
#include "model/file/QVFile.h"
#include "model/file/QVPage.h"
#include "model/member/QVBaseMember.h"
#include "model/member/QVBinderMember.h"
#include "model/sign/QVSignFile.h"

namespace {

// The override when it is set and the core says otherwise; the core's value,
// forgetting the override, once the two agree.
template <typename Value, typename Same>
Value Overridden(std::optional<Value>& override, Value core, const Same& same) {
  if (!override) return core;
  if (!same(*override, core)) return *override;
  override.reset();
  return core;
}

template <typename Value>
Value Overridden(std::optional<Value>& override, Value core) {
  return Overridden(override, std::move(core), [](const Value& a, const Value& b) { return a == b; });
}

// A new entity for each non-empty id of the flow's list property.
template <typename Entity>
QVEntityList<Entity> FlowEntitiesOfIds(const QVFlow& flow, const char* key) {
  QVEntityList<Entity> made;
  for (const std::string& id : flow.propertyStringArrayValueWithName(key).value_or(std::vector<std::string>())) {
    if (!id.empty()) made.push_back(std::make_shared<Entity>(id, flow.objectId()));
  }
  return made;
}

}  // namespace

QVFlow::QVFlow(std::string itemId, std::string objectId)
    : QVEntryBase(std::move(itemId), std::move(objectId)) {}

QVFlow::QVFlow(std::shared_ptr<QVTodo> todo)
    : QVEntryBase(todo ? todo->uuid() : std::string(), todo ? todo->objectId() : std::string()),
      todo_(std::move(todo)) {}

int QVFlow::todoType() const {
  if (todo_) return kTodoTypePlainTodo;
  const std::string type = propertyStringValueWithName("todo_type");
  if (type == "flow_todo") return kTodoTypeFlowTodo;
  if (type == "pure_flow_todo") return kTodoTypePureFlow;
  if (type == "invalid_todo") return kTodoTypeInvalid;
  return kTodoTypeNone;
}

int QVFlow::type() {
  if (baseObjectTypeCatch_ != 0) return baseObjectTypeCatch_;
  int type = propertyIntValueWithName("base_object_type");
  if (type == kTypePositionComment) {
    type = std::dynamic_pointer_cast<QVPagePositionComment>(baseObject()) ? kTypePositionComment : kTypePage;
  } else if (type == 0) {
    const int todoKind = todoType();
    if (todoKind == kTodoTypePureFlow || todoKind == kTodoTypePlainTodo) type = kTypeSelf;
  }
  baseObjectTypeCatch_ = type < 0 ? 0 : type;
  return baseObjectTypeCatch_;
}

std::shared_ptr<QVEntryBase> QVFlow::baseObject() {
  if (baseObjectCatch_) return baseObjectCatch_;
  const std::string baseId = propertyStringValueWithName("base_object");
  if (baseId.empty()) {
    const int todoKind = todoType();
    if (todoKind == kTodoTypePlainTodo || todoKind == kTodoTypePureFlow) return shared_from_this();
    return nullptr;
  }
  baseObjectCatch_ = makeBaseObject(baseId, propertyIntValueWithName("base_object_type"));
  return baseObjectCatch_;
}

std::shared_ptr<QVEntryBase> QVFlow::makeBaseObject(const std::string& baseId, int rawType) {
  switch (rawType) {
    case kTypeComment:
      return std::make_shared<QVComment>(baseId, objectId());
    case kTypePage:
      return std::make_shared<QVPage>(baseId, objectId());
    case kTypeSignFile:
      return std::make_shared<QVSignFile>(baseId, objectId());
    case kTypeFile:
      return std::make_shared<QVFile>(baseId, objectId());
    case kTypeTransaction:
      return std::make_shared<QVTransaction>(baseId, objectId());
    case kTypeMeet: {
      const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
      return QVMakeMeetEntry(baseId, wrapper ? wrapper->currentUserId() : std::string());
    }
    case kTypePositionComment: {
      const auto comment = std::make_shared<QVComment>(baseId, objectId());
      if (comment->isPagePositionComment())
        return std::make_shared<QVPagePositionComment>(baseId, objectId());
      return comment->page();
    }
    default:
      return nullptr;
  }
}

std::shared_ptr<QVBaseMember> QVFlow::actor() {
  const std::shared_ptr<QVEntryBase> base = type() == kTypeSelf ? nullptr : baseObject();
  switch (type()) {
    case kTypeComment:
    case kTypePositionComment: {
      const auto comment = std::dynamic_pointer_cast<QVComment>(base);
      return comment ? comment->commenter() : nullptr;
    }
    case kTypePage: {
      const auto page = std::dynamic_pointer_cast<QVPage>(base);
      return page ? page->creator() : nullptr;
    }
    case kTypeSignFile: {
      const auto file = std::dynamic_pointer_cast<QVSignFile>(base);
      return file ? file->signatureCreator() : nullptr;
    }
    case kTypeMeet: {
      return QVMeetOwnerOf(base);
    }
    case kTypeFile: {
      const auto file = std::dynamic_pointer_cast<QVFile>(base);
      return file ? file->creator() : nullptr;
    }
    case kTypeTransaction: {
      const auto transaction = std::dynamic_pointer_cast<QVTransaction>(base);
      return transaction ? transaction->creator() : nullptr;
    }
    case kTypeSelf: {
      if (todoType() == kTodoTypePlainTodo) return todo_->creator();
      const std::string creator = propertyStringValueWithName("creator");
      return creator.empty() ? nullptr : std::make_shared<QVBaseMember>(creator, objectId());
    }
    default:
      return nullptr;
  }
}

std::string QVFlow::binderID() const {
  return propertyStringValueWithName(todoType() == kTodoTypePlainTodo ? "binder_id" : "board_id");
}

uint64_t QVFlow::replyCount() {
  if (todoType() == kTodoTypePlainTodo) return propertyUInt64ValueWithName("comment_count");
  if (type() == kTypePage) {
    const auto page = std::dynamic_pointer_cast<QVPage>(baseObject());
    return page ? page->commentsCount() : 0;
  }
  return UnsignedOf("total_comments");
}

uint64_t QVFlow::dueDate() {
  return Overridden(cachedDueDateTimestamp_, propertyUInt64ValueWithName("due_date"));
}

bool QVFlow::isCompleted() {
  return Overridden(cachedCompleted_, propertyBoolValueWithName("is_completed"));
}

std::shared_ptr<QVBaseMember> QVFlow::assignee() {
  const std::string id = propertyStringValueWithName("assignee");
  std::shared_ptr<QVBaseMember> member =
      id.empty() ? nullptr : QVMemoised(assignee_, id, [&](const std::string& made) {
        return std::make_shared<QVBaseMember>(made, objectId());
      });
  std::optional<std::shared_ptr<QVBaseMember>> override;
  if (cachedAssignee_) override = cachedAssignee_;
  member = Overridden(override, std::move(member),
                      [](const auto& a, const auto& b) { return a->isEqual(b.get()); });
  if (!override) cachedAssignee_.reset();
  return member;
}

uint64_t QVFlow::createdTime() {
  const std::shared_ptr<QVEntryBase> base = baseObject();
  if (!base) return 0;
  if (base.get() == this) return QVEntryBase::createdTime();
  return base->createdTime();
}

std::shared_ptr<QVFeed> QVFlow::createdFeed() {
  if (createdFeedCatch_) return createdFeedCatch_;
  const std::string id = propertyStringValueWithName("base_object_feed");
  if (!id.empty()) createdFeedCatch_ = std::make_shared<QVFeed>(id, objectId());
  return createdFeedCatch_;
}

std::vector<std::shared_ptr<QVFeed>> QVFlow::activities() const {
  return FlowEntitiesOfIds<QVFeed>(*this, todoType() == kTodoTypePlainTodo ? "todo_activities" : "activities");
}

QVEntityList<QVReference> QVFlow::references() {
  if (todoType() == kTodoTypePlainTodo) return todo_->references();
  return FlowEntitiesOfIds<QVReference>(*this, "references");
}

int QVFlow::compareByDate(QVFlow& other) {
  const uint64_t mine = createdTime();
  const uint64_t theirs = other.createdTime();
  if (theirs < mine) return -1;
  return theirs > mine ? 1 : 0;
}

void QVFlow::cleanLocalCache() {
  QVEntryBase::cleanLocalCache();
  baseObjectTypeCatch_ = 0;
  baseObjectCatch_.reset();
}

std::shared_ptr<QVFlow> QVMakeFlow(const std::string& itemId, const std::string& objectId) {
  return std::make_shared<QVFlow>(itemId, objectId);
}

std::shared_ptr<QVFlow> QVMakeTodoFlow(const std::string& todoId, const std::string& objectId) {
  return std::make_shared<QVFlow>(std::make_shared<QVTodo>(todoId, objectId));
}
