// The global search over the model layer: the contact list model for people
// and teams, the binder list model for binders, and one binder model per
// content search. A binder model lives until its search has answered (its
// handlers die with it, so a content search whose model went would never
// answer), and then while its content rows may show: the rows read the found
// pages and feeds from the core, which holds a binder's content only while a
// model keeps the binder subscribed. Main thread.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "app/popup/QVGlobalSearchSource.h"

class QVBinderListModel;
class QVBinderModel;
class QVContactListModel;

class QVGlobalSearchModels final : public QVGlobalSearchSource {
 public:
  QVGlobalSearchModels();
  ~QVGlobalSearchModels() override;

  // Both let go of the binder models of answered content searches.
  void prepare() override;
  void release() override;
  QVEntityList<QVContact> searchContacts(const std::string& text) override;
  QVEntityList<QVTeam> searchTeams(const std::string& text) override;
  void searchBinders(const std::string& text, BindersAnswer answer) override;
  void searchContent(const std::shared_ptr<QVBinder>& binder, const std::string& text,
                     ContentAnswer answer) override;

  // Content searches waiting for their answer.
  size_t pendingContentSearches() const { return contentModels_->pending.size(); }

 private:
  class Delegates;
  struct ContentModels {
    std::map<uint64_t, std::shared_ptr<QVBinderModel>> pending;
    std::vector<std::shared_ptr<QVBinderModel>> answered;
  };

  std::shared_ptr<Delegates> delegates_;
  std::shared_ptr<QVContactListModel> contactListModel_;
  std::shared_ptr<QVBinderListModel> binderListModel_;
  std::shared_ptr<ContentModels> contentModels_ = std::make_shared<ContentModels>();
  uint64_t nextContentSearch_ = 0;
};
