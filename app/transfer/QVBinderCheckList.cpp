/*
 * Keeps two lists in step: the check boxes on screen and binders_, where a row of one belongs to
 * the entry with the same index in the other. reloadBinders rebuilds both from source_ each time
 * the list is shown, and selectedBinder reads the ticks back by row number. The ticks live only in
 * the widget items.
 */
#include "QVBinderCheckList.h"

#include <set>

#include "QvTracerClient.h"
#include "binder/QVBinder.h"
#include "binder/QVBinderListModel.h"
#include "binder/QVBinderListModelImp.h"

QVBinderCheckList::QVBinderCheckList(Source source) : source_(std::move(source)) {
  if (!source_) {
    // The model is made on the first reload and then kept by the lambda, hence mutable.
    source_ = [model = std::shared_ptr<QVBinderListModel>()]() mutable {
      if (!model) model = QVBinderListModel::initWithDelegate(nullptr);
      return (*model)->bindersExceptMeet();
    };
  }
  setSelectionMode(QAbstractItemView::NoSelection);
}

QVBinderCheckList::~QVBinderCheckList() = default;

void QVBinderCheckList::reloadBinders() {
  std::set<std::string> ticked;
  // Ticks are saved by uuid before anything is cleared, as a new listing may hold other objects or
  // another order.
  for (const auto& binder : selectedBinder()) ticked.insert(binder->uuid());
  binders_.clear();
  clear();
  for (const auto& binder : source_()) {
    if (!binder) continue;
    binders_.push_back(binder);
    auto* item = new QListWidgetItem(QString::fromStdString(binder->name()), this);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(ticked.count(binder->uuid()) ? Qt::Checked : Qt::Unchecked);
  }
}

std::vector<std::shared_ptr<QVBinder>> QVBinderCheckList::selectedBinder() {
  std::vector<std::shared_ptr<QVBinder>> selected;
  for (int row = 0; row < count() && static_cast<size_t>(row) < binders_.size(); ++row)
    if (item(row)->checkState() == Qt::Checked) selected.push_back(binders_[static_cast<size_t>(row)]);
  return selected;
}

void QVBinderCheckList::deselectAll() {
  for (int row = 0; row < count(); ++row) item(row)->setCheckState(Qt::Unchecked);
}

void QVBinderCheckList::createNewTopic() { QV_LOG_INFO("new binder from the upload window: not built yet"); }

void QVBinderCheckList::showEvent(QShowEvent* event) {
  reloadBinders();
  QListWidget::showEvent(event);
}
