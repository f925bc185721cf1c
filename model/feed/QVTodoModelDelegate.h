// What the live model of one to-do tells its client: the to-do's events and
// the changes of its comment, reference and activity lists. Every method is
// optional (a default that does nothing) and names first the model that
// tells; each list is non-empty, and for one answer created comes before
// updated before deleted.
#pragma once

#include <memory>
#include <vector>

class QVComment;
class QVFeed;
class QVReference;
class QVTodoModel;

class QVTodoModelDelegate {
 public:
  virtual ~QVTodoModelDelegate() = default;
  using Comments = std::vector<std::shared_ptr<QVComment>>;
  using References = std::vector<std::shared_ptr<QVReference>>;
  using Activities = std::vector<std::shared_ptr<QVFeed>>;

  virtual void todoModelDidTodoUpdate(QVTodoModel& /*todoModel*/) {}
  virtual void todoModelDidTodoDelete(QVTodoModel& /*todoModel*/) {}
  virtual void todoModelDidReminderUpdate(QVTodoModel& /*todoModel*/) {}
  virtual void todoModelDidCreateReferences(QVTodoModel& /*todoModel*/, const References& /*references*/) {}
  virtual void todoModelDidUpdateReferences(QVTodoModel& /*todoModel*/, const References& /*references*/) {}
  virtual void todoModelDidDeleteReferences(QVTodoModel& /*todoModel*/, const References& /*references*/) {}
  virtual void todoModelDidCreateComments(QVTodoModel& /*todoModel*/, const Comments& /*comments*/) {}
  virtual void todoModelDidUpdateComments(QVTodoModel& /*todoModel*/, const Comments& /*comments*/) {}
  virtual void todoModelDidDeleteComments(QVTodoModel& /*todoModel*/, const Comments& /*comments*/) {}
  virtual void todoModelDidCreateActivities(QVTodoModel& /*todoModel*/, const Activities& /*activities*/) {}
  virtual void todoModelDidUpdateActivities(QVTodoModel& /*todoModel*/, const Activities& /*activities*/) {}
  virtual void todoModelDidDeleteActivities(QVTodoModel& /*todoModel*/, const Activities& /*activities*/) {}
};
