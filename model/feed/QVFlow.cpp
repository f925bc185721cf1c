#include "feed/QVFlow.h"

#include <utility>

#include "feed/QVTodo.h"

QVFlow::QVFlow(std::string itemId, std::string objectId) : QVEntryBase(std::move(itemId), std::move(objectId)) {}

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
