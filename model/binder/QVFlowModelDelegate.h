// What the live model of one flow tells its client: the flow's events and
// the changes of its activity and reference lists (of the flow's to-do for a
// flow that wraps one). Every method is optional and names first the flow
// model; each list is non-empty, created before updated before deleted.
#pragma once

#include <memory>
#include <vector>

class QVFeed;
class QVFlowModel;
class QVReference;

class QVFlowModelDelegate {
 public:
  virtual ~QVFlowModelDelegate() = default;
  using Activities = std::vector<std::shared_ptr<QVFeed>>;
  using References = std::vector<std::shared_ptr<QVReference>>;

  virtual void flowModelDidFlowUpdated(QVFlowModel& /*flowModel*/) {}
  virtual void flowModelDidFlowDeleted(QVFlowModel& /*flowModel*/) {}
  virtual void flowModelDidCreatedActivities(QVFlowModel& /*flowModel*/, const Activities& /*activities*/) {}
  virtual void flowModelDidUpdatedActivities(QVFlowModel& /*flowModel*/, const Activities& /*activities*/) {}
  virtual void flowModelDidDeletedActivities(QVFlowModel& /*flowModel*/, const Activities& /*activities*/) {}
  virtual void flowModelDidCreatedReferences(QVFlowModel& /*flowModel*/, const References& /*references*/) {}
  virtual void flowModelDidUpdatedReferences(QVFlowModel& /*flowModel*/, const References& /*references*/) {}
  virtual void flowModelDidDeletedReferences(QVFlowModel& /*flowModel*/, const References& /*references*/) {}
};
