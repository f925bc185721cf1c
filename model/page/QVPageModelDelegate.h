// What a page model tells about its page. Every method is optional: the
// defaults do nothing. Each gets the model first.
#pragma once

#include <memory>
#include <vector>

#include "model/records/QVError.h"

class QVPageElement;
class QVPageModel;
class QVPagePositionComment;

class QVPageModelDelegate {
 public:
  using Elements = std::vector<std::shared_ptr<QVPageElement>>;
  using PositionComments = std::vector<std::shared_ptr<QVPagePositionComment>>;

  virtual ~QVPageModelDelegate() = default;

  // The page's subscription reported "PAGE_UPDATED", "PAGE_VECTOR_UPDATED",
  // "PAGE_DELETED".
  virtual void pageModelDidUpdate(QVPageModel& /*model*/) {}
  virtual void pageModelDidUpdateVecotor(QVPageModel& /*model*/) {}
  virtual void pageModelDidDeleted(QVPageModel& /*model*/) {}
  // Changes of the element list, each list not empty. Deleted elements answer
  // from their local cache.
  virtual void pageModelDidCreateElements(QVPageModel& /*model*/, const Elements& /*elements*/) {}
  virtual void pageModelDidUpdateElements(QVPageModel& /*model*/, const Elements& /*elements*/) {}
  virtual void pageModelDidDeleteElements(QVPageModel& /*model*/, const Elements& /*elements*/) {}
  // Changes of the position-comment list, each list not empty.
  virtual void pageModelDidCreatePagePositionComments(QVPageModel& /*model*/, const PositionComments& /*comments*/) {}
  virtual void pageModelDidUpdatePagePositionComments(QVPageModel& /*model*/, const PositionComments& /*comments*/) {}
  virtual void pageModelDidDeletePagePositionComments(QVPageModel& /*model*/, const PositionComments& /*comments*/) {}
  // The editor lock was refused: at the request, or at a renewal (which ends
  // the renewals).
  virtual void pageModelKeepLivePageEditorLockFailed(QVPageModel& /*model*/, const QVError& /*error*/) {}
};
