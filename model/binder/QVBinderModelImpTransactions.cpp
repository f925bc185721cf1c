// The binder's transactions, kept current for every handle.
#include <utility>

#include "model/binder/QVBinderModel.h"
#include "model/binder/QVBinderModelImp.h"
#include "model/common/QVLog.h"
#include "model/feed/QVTransaction.h"

// The first call subscribes, and the handlers below then fill and change the kept list; later
// calls return it without asking the core. The caller gets a copy of the list, so a later update
// shows up on the next call.
QVEntityList<QVTransaction> QVBinderModelImp::transactions() {
  if (transactionsMap_) return transactionsArray_;
  // Engaged before subscribing, because the handlers drop an answer that comes while the optional
  // holds no map, and one given during subscribeList would be lost. It also marks the list as
  // asked for, so an empty list is not requested again.
  transactionsMap_.emplace();
  // The handlers hold a weak pointer, so a subscription does not keep the binder alive.
  const std::weak_ptr<QVBinderModelImp> weak = std::static_pointer_cast<QVBinderModelImp>(shared_from_this());
  const auto make = [binderId = objectId()](const std::string& id) {
    return std::make_shared<QVTransaction>(id, binderId);
  };
  subscribeList(
      "transactions",
      [weak, make](const QVISDKResponseData& data) {
        const auto self = weak.lock();
        if (!self || !self->transactionsMap_) return;
        QVEntryBase::handleRetrieveResponseWithData<QVTransaction>(
            data, "transactions", &self->transactionsArray_, &*self->transactionsMap_, make);
      },
      [weak, make](const QVISDKResponseData& data) {
        const auto self = weak.lock();
        if (!self || !self->transactionsMap_) return;
        static const QVListSelectors<QVBinderModelDelegate, QVBinderModel, QVTransaction> kSelectors{
            &QVBinderModelDelegate::binderModelDidCreateTransactions,
            &QVBinderModelDelegate::binderModelDidUpdateTransactions,
            &QVBinderModelDelegate::binderModelDidDeleteTransactions};
        self->handleRetrieveUpdateWithData<QVTransaction>(data, "transactions", self->transactionsArray_,
                                                          *self->transactionsMap_, kSelectors,
                                                          self->delegateMap_, make, std::nullopt);
      },
      // A refused subscription has ended: the list is forgotten, so that the
      // next call asks again rather than answer empty for good.
      [weak] {
        const auto self = weak.lock();
        if (!self) return;
        QVMODEL_LOG_FAILED("transactions of binder %s refused", self->objectId().c_str());
        self->transactionsMap_.reset();
        self->transactionsArray_.clear();
      });
  return transactionsArray_;
}
