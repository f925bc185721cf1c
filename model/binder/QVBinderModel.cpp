// The binder handle: its identity, its registration with the shared
// implementation, and the load check that tells a new client at once when its
// binder is already loaded.
#include "model/binder/QVBinderModel.h"

#include "model/binder/QVBinder.h"
#include "model/common/QVLog.h"
#include "model/file/QVPage.h"
#include "model/page/QVPageModel.h"
#include "model/records/QVString.h"
#include "model/sign/QVSignPageModel.h"

QVBinderModel::QVBinderModel(Passkey, const std::string& binderId)
    : QVEntryBase(std::string(), binderId), hashStr_(QVString::GUID()) {}

QVBinderModel::~QVBinderModel() {
  QVMODEL_LOG_INFO("dealloc a binder model");
  // The folder lists this handle asked for end with it, not with the binder.
  if (binderModelImp_) binderModelImp_->binderModelDidRelease();
}

std::shared_ptr<QVBinderModel> QVBinderModel::initWithBinderID(const std::string& binderId,
                                                               const std::shared_ptr<QVBinderModelDelegate>& delegate) {
  return makeHandle<QVBinderModel>(binderId, delegate);
}

std::shared_ptr<QVBinderModel> QVBinderModel::initWithDelegate(const std::shared_ptr<QVBinderModelDelegate>& delegate,
                                                               QVBinder& binder) {
  return initWithBinderID(binder.binderId(), delegate);
}

void QVBinderModel::attach(const std::shared_ptr<QVBinderModelDelegate>& delegate, bool load) {
  binderModelImp_ = QVBinderModelImp::sharedModelWithBinderModel(self(), delegate);
  if (load) tryToLoadBinderWithBinderID(objectId(), delegate);
}

void QVBinderModel::reloadBinderWithCompletion() { tryToLoadBinderWithBinderID(objectId(), delegate()); }

void QVBinderModel::tryToLoadBinderWithBinderID(const std::string& binderId,
                                                const std::shared_ptr<QVBinderModelDelegate>& delegate) {
  QVMODEL_LOG_INFO("shared binderModelImp = %p", static_cast<const void*>(binderModelImp_.get()));
  const bool subscribed = isBinderSubscribed(binderId);
  const int loaded = binderModelImp_->state();
  const bool upToDate = loaded == QVISDKResponseData::kBinderStateUpToDate ||
                        loaded == QVISDKResponseData::kBinderStateMeetUpToDate;
  if (subscribed == upToDate) {
    const QVErrorOpt& error = binderModelImp_->binderLoadError();
    QVMODEL_LOG_INFO("shared binderModelImp state = %d", loaded);
    QVMODEL_LOG_INFO("shared binderModelImp binder load error = %s",
                     error ? error->description.value_or(std::to_string(error->code)).c_str() : "(null)");
  }
  if (subscribed && upToDate) {
    // Keep the handle alive while its delegate is told.
    const std::shared_ptr<QVBinderModel> handle = self();
    if (delegate) {
      delegate->binderModelDidLoad(*handle);
      delegate->binderModelUpdateToDate(*handle);
    }
    return;
  }
  // A subscription of this binder that is still loading tells this delegate
  // with the others from now on (a second one would only load the binder
  // twice); a load it has told them of already, this handle hears here. A
  // failed load ends the subscription, so no load error is held here.
  if (subscribed && binderId == binderModelImp_->objectId() && !binderModelImp_->subscribeBoardRequestId().empty()) {
    if (delegate && loaded == QVISDKResponseData::kBinderStateReady) delegate->binderModelDidLoad(*self());
    return;
  }
  binderModelImp_->resubscribeBoardWithId(binderId);
}

std::shared_ptr<QVPageModel> QVBinderModel::pageModelWithPage(const std::shared_ptr<QVPage>& page,
                                                              const std::shared_ptr<QVPageModelDelegate>& delegate) {
  if (!page || page->uuid().empty()) return nullptr;
  std::shared_ptr<QVPageModel>& kept = pageModelMap_[page->uuid()];
  if (kept) {
    if (delegate) kept->setDelegate(delegate);
    return kept;
  }
  kept = page->isSignPage() ? QVSignPageModel::initWithPage(page, delegate) : QVPageModel::initWithPage(page, delegate);
  kept->setBinderModel(self());
  return kept;
}

void QVBinderModel::releasePageViewModel(const std::shared_ptr<QVPageModel>& pageModel) {
  if (pageModel && pageModel->page() && !pageModel->page()->uuid().empty()) {
    pageModelMap_.erase(pageModel->page()->uuid());
  }
}
