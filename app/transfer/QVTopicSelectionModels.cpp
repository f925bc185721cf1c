/*
 * Asks the model layer for new binders by name, through one binder list model made at the first
 * request and kept for later ones.
 */
#include "app/transfer/QVTopicSelectionModels.h"

#include "model/binder/QVBinderListModel.h"
#include "model/binder/QVBinderListModelImp.h"

QVTopicSelectionModels::QVTopicSelectionModels() = default;

QVTopicSelectionModels::~QVTopicSelectionModels() = default;

void QVTopicSelectionModels::createBinderWithName(const std::string& name) {
  if (!binderListModel_) binderListModel_ = QVBinderListModel::initWithDelegate(nullptr);
  (*binderListModel_)->createBinderWithName(name, false, nullptr);
}
