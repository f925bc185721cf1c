// A plain binder picker until the searchable one lands: the user's binders
// (meetings left out) as a list of check boxes, read afresh each time the
// list is shown. It cannot make a new binder. Main thread.
#pragma once

#include <QListWidget>
#include <functional>
#include <memory>
#include <vector>

#include "QVBinderPicker.h"

class QVBinderCheckList final : public QListWidget, public QVBinderPicker {
 public:
  using Source = std::function<std::vector<std::shared_ptr<QVBinder>>()>;
  // source gives the binders offered; by default the user's binder list.
  explicit QVBinderCheckList(Source source = nullptr);
  ~QVBinderCheckList() override;

  // Offers source's binders again, keeping the ticks of those still offered.
  void reloadBinders();

  QWidget* view() override { return this; }
  std::vector<std::shared_ptr<QVBinder>> selectedBinder() override;
  void deselectAll() override;
  void createNewTopic() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  Source source_;
  std::vector<std::shared_ptr<QVBinder>> binders_;
};
