#include "QVTimelineModels.h"

#include "binder/QVBinder.h"
#include "binder/QVBinderListModel.h"
#include "binder/QVBinderListModelDelegate.h"
#include "binder/QVBinderListModelImp.h"

class QVTimelineModels::Listener final : public QVBinderListModelDelegate {
 public:
  explicit Listener(Hooks hooks) : hooks_(std::move(hooks)) {}
  void binderListModelDidCreateBinders(QVBinderListModel&, const QVEntityList<QVBinder>& binders) override {
    if (hooks_.didCreateBinders) hooks_.didCreateBinders(binders);
  }
  void binderListModelDidUpdateBinders(QVBinderListModel&, const QVEntityList<QVBinder>& binders) override {
    if (hooks_.didUpdateBinders) hooks_.didUpdateBinders(binders);
  }
  void binderListModelDidDeleteBinders(QVBinderListModel&, const QVEntityList<QVBinder>& binders) override {
    if (hooks_.didDeleteBinders) hooks_.didDeleteBinders(binders);
  }

 private:
  Hooks hooks_;
};

QVTimelineModels::QVTimelineModels(SubscribeMeets subscribeMeets) : subscribeMeets_(std::move(subscribeMeets)) {}

QVTimelineModels::~QVTimelineModels() = default;

void QVTimelineModels::renew(Hooks hooks) {
  listener_ = std::make_shared<Listener>(hooks);
  binderListModel_ = QVBinderListModel::initWithDelegate(listener_);
  if (subscribeMeets_) subscribeMeets_(hooks);
}

void QVTimelineModels::release() {
  binderListModel_.reset();
  listener_.reset();
}

QVTimelineSource::Binders QVTimelineModels::binders() {
  return binderListModel_ ? (*binderListModel_)->binders() : Binders();
}

void QVTimelineModels::acceptBinderWithId(const std::string& binderId, QVEntryBase::Completion completion) {
  if (!binderListModel_) binderListModel_ = QVBinderListModel::initWithDelegate(listener_);
  (*binderListModel_)->acceptBinderWithId(binderId, std::move(completion));
}

void QVTimelineModels::declineBinderWithId(const std::string& binderId, QVEntryBase::Completion completion) {
  if (!binderListModel_) binderListModel_ = QVBinderListModel::initWithDelegate(listener_);
  (*binderListModel_)->declineBinderWithId(binderId, std::move(completion));
}
