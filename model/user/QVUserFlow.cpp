/*
 * Turns an entry of the user's flow list into the flow and binder it points to, and sends its
 * dismissal. Both objects are made from the entry's properties on first use and then kept.
 */
#include "model/user/QVUserFlow.h"

#include <utility>

#include "model/binder/QVBinder.h"
#include "model/binder/QVBinderListModel.h"
#include "model/binder/QVBinderListModelImp.h"
#include "model/feed/QVFlow.h"
#include "model/records/QVString.h"

std::shared_ptr<QVFlow> QVUserFlow::flow() {
  if (flow_) return flow_;
  const std::string flowId = propertyStringValueWithName("user_flow_flow");
  // While either id is empty nothing is kept, so the next call tries again.
  if (!flowId.empty() && !binderID().empty()) flow_ = std::make_shared<QVFlow>(flowId, innerBinderID());
  return flow_;
}

std::shared_ptr<QVBinder> QVUserFlow::binder() {
  if (binder_) return binder_;
  const std::string binderId = binderID();
  binder_ = (*QVBinderListModel::initWithDelegate(nullptr))->binderWithBinderId(binderId);
  // A binder missing from the user's list still gets an object, unless the entry names none.
  if (!binder_ && !binderId.empty()) {
    const std::string inner = innerBinderID();
    binder_ = std::make_shared<QVBinder>(std::string(), inner);
    binder_->setInterBinderId(inner);
    binder_->setBinderId(binderId);
  }
  return binder_;
}

void QVUserFlow::dismissWithCompletionHandler(Completion completion) {
  QVISDKRequest dismiss;
  dismiss.setRequestType("DISMISS_USER_FLOW");
  dismiss.setRequestId(QVString::GUID());
  dismiss.setObjectId(objectId());
  dismiss.addDataWithKey("flow_id", uuid());
  sendCommandRequest(std::move(dismiss), std::move(completion));
}
