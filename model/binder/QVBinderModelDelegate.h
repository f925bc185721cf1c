// What the clients of one binder hear: the load of its subscription, its
// renames, cover and presence events. Every
// method is optional (a default that does nothing) and, but for
// binderModelDidOtherOpenBinder, names first the handle of the client told.
#pragma once

#include <cstdint>
#include <memory>

#include "records/QVError.h"

class QVBinderMember;
class QVBinderModel;

class QVBinderModelDelegate {
 public:
  virtual ~QVBinderModelDelegate() = default;

  // ---- Load ----
  virtual void binderModelDidLoad(QVBinderModel& /*binderModel*/) {}
  virtual void binderModelLoadFailed(QVBinderModel& /*binderModel*/, const QVError& /*error*/) {}
  virtual void binderModelUpdateToDate(QVBinderModel& /*binderModel*/) {}

  // ---- Binder events ----
  virtual void binderModelDidUpdate(QVBinderModel& /*binderModel*/) {}
  virtual void binderModelCoverDidChanged(QVBinderModel& /*binderModel*/) {}
  virtual void binderModelDidOtherOpenBinder(const std::shared_ptr<QVBinderMember>& /*member*/,
                                             uint64_t /*timestamp*/) {}
  virtual void binderModelUserIsTyping(QVBinderModel& /*binderModel*/, const std::shared_ptr<QVBinderMember>& /*member*/,
                                       uint64_t /*timestamp*/) {}

};
