// The binder picker over the model layer: the timeline's binder list (its
// changes go to the picker's hooks) and a binder list model for new
// binders. Main thread.
#pragma once

#include <memory>

#include "app/popup/QVTimelineModels.h"
#include "app/transfer/QVTopicSelectionSource.h"

class QVBinderListModel;

class QVTopicSelectionModels final : public QVTopicSelectionSource {
 public:
  QVTopicSelectionModels();
  ~QVTopicSelectionModels() override;

  void renew(Hooks hooks) override { list_.renew(std::move(hooks)); }
  Binders binders() override { return list_.binders(); }
  void createBinderWithName(const std::string& name) override;

 private:
  QVTimelineModels list_;
  std::shared_ptr<QVBinderListModel> binderListModel_;
};
