// A flow of a binder, as its entity (flow id, binder id), or a flow made
// around a plain to-do that belongs to no flow.
#pragma once

#include <memory>
#include <string>

#include "entry/QVEntryBase.h"

class QVTodo;

class QVFlow : public QVEntryBase {
 public:
  // todoType.
  static constexpr int kTodoTypeNone = 0;
  static constexpr int kTodoTypePlainTodo = 1;
  static constexpr int kTodoTypeFlowTodo = 2;
  static constexpr int kTodoTypePureFlow = 3;
  static constexpr int kTodoTypeInvalid = 4;

  QVFlow(std::string itemId, std::string objectId);
  // initWithTodo: on the to-do's ids.
  explicit QVFlow(std::shared_ptr<QVTodo> todo);

  // The wrapped to-do; null for a flow of its own.
  const std::shared_ptr<QVTodo>& todo() const { return todo_; }
  // 1 for a wrapped to-do (without asking the core); else by the core's
  // "todo_type": 2 "flow_todo", 3 "pure_flow_todo", 4 "invalid_todo", 0 other.
  int todoType() const;

 private:
  std::shared_ptr<QVTodo> todo_;
};
