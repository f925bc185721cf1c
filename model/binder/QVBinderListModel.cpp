/*
 * Ties a client's handle to the list implementation kept for its user id. The factory makes the
 * handle first, then attaches the implementation; the delegate accessors go through that
 * implementation's map, keyed by the handle itself.
 */
#include "model/binder/QVBinderListModel.h"

#include "model/binder/QVBinderListModelImp.h"
#include "model/bridge/QVModelWrapper.h"
#include "model/records/QVString.h"

std::shared_ptr<QVBinderListModel> QVBinderListModel::initWithDelegate(
    const std::shared_ptr<QVBinderListModelDelegate>& delegate) {
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  // Without a wrapper the user id is empty, and the handle gets a list of its own.
  auto handle = std::make_shared<QVBinderListModel>(Token{}, wrapper ? wrapper->currentUserId() : std::string());
  handle->binderListModelImp_ = QVBinderListModelImp::sharedModelWithBinderListModel(handle, delegate);
  return handle;
}

QVBinderListModel::QVBinderListModel(Token, std::string objectId)
    : QVEntryBase(std::string(), std::move(objectId)), hashStr_(QVString::GUID()) {}

std::shared_ptr<QVBinderListModelDelegate> QVBinderListModel::delegate() {
  return binderListModelImp_->delegateMap().listener(std::static_pointer_cast<QVBinderListModel>(shared_from_this()));
}

// Needs the implementation attached, so it cannot be called from the constructor.
void QVBinderListModel::setDelegate(const std::shared_ptr<QVBinderListModelDelegate>& delegate) {
  binderListModelImp_->delegateMap().setListener(std::static_pointer_cast<QVBinderListModel>(shared_from_this()),
                                                 delegate);
}
