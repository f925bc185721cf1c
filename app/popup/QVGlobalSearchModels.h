// The global search over the model layer: the contact list model for people
// and teams, the binder list model for binders, and one binder model per
// content search, each kept until its search has answered (a binder model's
// handlers die with it, so a content search whose model went would never
// answer). Main thread.
#pragma once

#include <cstdint>
#include <map>

#include "QVGlobalSearchSource.h"

class QVBinderListModel;
class QVBinderModel;
class QVContactListModel;

class QVGlobalSearchModels final : public QVGlobalSearchSource {
 public:
  QVGlobalSearchModels();
  ~QVGlobalSearchModels() override;

  void prepare() override;
  void release() override;
  QVEntityList<QVContact> searchContacts(const std::string& text) override;
  QVEntityList<QVTeam> searchTeams(const std::string& text) override;
  void searchBinders(const std::string& text, BindersAnswer answer) override;
  void searchContent(const std::shared_ptr<QVBinder>& binder, const std::string& text,
                     ContentAnswer answer) override;

  // Content searches waiting for their answer.
  size_t pendingContentSearches() const { return contentSearches_->size(); }

 private:
  class Delegates;
  using ContentSearches = std::map<uint64_t, std::shared_ptr<QVBinderModel>>;

  std::shared_ptr<Delegates> delegates_;
  std::shared_ptr<QVContactListModel> contactListModel_;
  std::shared_ptr<QVBinderListModel> binderListModel_;
  std::shared_ptr<ContentSearches> contentSearches_ = std::make_shared<ContentSearches>();
  uint64_t nextContentSearch_ = 0;
};
