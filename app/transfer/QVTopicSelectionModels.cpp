#include "QVTopicSelectionModels.h"

#include "binder/QVBinderListModel.h"
#include "binder/QVBinderListModelImp.h"

QVTopicSelectionModels::QVTopicSelectionModels() = default;

QVTopicSelectionModels::~QVTopicSelectionModels() = default;

void QVTopicSelectionModels::createBinderWithName(const std::string& name) {
  if (!binderListModel_) binderListModel_ = QVBinderListModel::initWithDelegate(nullptr);
  (*binderListModel_)->createBinderWithName(name, false, nullptr);
}
