/*
 * Turns a binder id into the plain caller values that the ring rules read, and ties a status
 * subscription to a single handle. The lookup fills in the caller step by step and returns as soon
 * as something is lacking, so each early return leaves a usable, less detailed caller.
 */
#include "app/meet/QVMeetRingCallers.h"

#include "model/binder/QVBinder.h"
#include "model/binder/QVBinderListModel.h"
#include "model/binder/QVBinderListModelImp.h"
#include "model/binder/QVMeetBinder.h"
#include "model/meet/QVMeetStatusModel.h"
#include "model/member/QVBinderMember.h"

namespace {

// The owner's picture path of this type is the one a ring shows.
constexpr int kRingPictureType = 2;

}  // namespace

QVRingCaller QVMeetRingCallers::fromBinderList(const std::string& binderId) {
  QVRingCaller caller;
  const std::shared_ptr<QVBinderListModel> list = QVBinderListModel::initWithDelegate(nullptr);
  const std::shared_ptr<QVBinder> binder = (*list)->binderWithBinderId(binderId);
  if (!binder) return caller;
  const std::shared_ptr<QVMeetBinder> meet = binder->toMeetBinder();
  if (!meet || !meet->isCall()) {
    caller.kind = QVRingCaller::kMeetBinder;
    caller.name = binder->name();
    return caller;
  }
  caller.kind = QVRingCaller::kCall;
  const std::shared_ptr<QVBinderMember> owner = binder->owner();
  // A call without an owner stays a call: name and picture path are empty and there is no fetch,
  // so the default avatar shows.
  if (!owner) return caller;
  caller.name = owner->name();
  caller.picture4xPath = owner->profilePicture4xPath();
  // The closure shares the owner, so the fetch can run after this function has returned.
  caller.fetchPicture = [owner](std::function<void(const std::string&)> done) {
    owner->fetchProfilePicturePathWithType(kRingPictureType,
                                           [done](const QVErrorOpt&, const std::optional<std::string>& path) {
                                             // A failed fetch arrives as an empty path, which the
                                             // window ignores.
                                             done(path.value_or(std::string()));
                                           });
  };
  return caller;
}

std::shared_ptr<void> QVMeetRingCallers::watchJoinStatus(QVMeetStatusModelDelegate& window,
                                                         const std::string& sessionKey, const std::string& binderId) {
  // The model holds its delegate weakly: this handle keeps a reference to the
  // window (which it does not own) alive with the model.
  struct Watch {
    // Declared before the model so that it is destroyed after it.
    std::shared_ptr<QVMeetStatusModelDelegate> window;
    std::shared_ptr<QVMeetStatusModel> model;
  };
  auto watch = std::make_shared<Watch>();
  watch->window = std::shared_ptr<QVMeetStatusModelDelegate>(&window, [](QVMeetStatusModelDelegate*) {});
  watch->model = QVMeetStatusModel::create(watch->window, sessionKey, binderId);
  return watch;
}
