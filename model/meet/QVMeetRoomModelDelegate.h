// What the waiting room of a personal meeting room tells its host; every
// method is optional. The list methods are called only with a non-empty list.
#pragma once

#include "model/entry/QVEntryBase.h"
#include "model/records/QVError.h"

class QVMeetRoomModel;
class QVWaitingRoster;

class QVMeetRoomModelDelegate {
 public:
  using Rosters = QVEntityList<QVWaitingRoster>;
  virtual ~QVMeetRoomModelDelegate() = default;
  virtual void qvMeetRoomModelDidLoad(QVMeetRoomModel&) {}
  virtual void qvMeetRoomModelDidLoadFailedWithError(QVMeetRoomModel&, const QVError&) {}
  virtual void qvMeetRoomModelMeetDidEnd(QVMeetRoomModel&) {}
  virtual void qvMeetRoomModelDidCreateRosters(QVMeetRoomModel&, const Rosters&) {}
  virtual void qvMeetRoomModelDidUpdateRosters(QVMeetRoomModel&, const Rosters&) {}
  virtual void qvMeetRoomModelDidDeleteRosters(QVMeetRoomModel&, const Rosters&) {}
  virtual void qvMeetRoomModelDidCreatePendingRosters(QVMeetRoomModel&, const Rosters&) {}
  virtual void qvMeetRoomModelDidUpdatePendingRosters(QVMeetRoomModel&, const Rosters&) {}
  virtual void qvMeetRoomModelDidDeletePendingRosters(QVMeetRoomModel&, const Rosters&) {}
};
