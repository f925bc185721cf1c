/*
 * Passes each search to a model: contacts and teams return at once from the contact list model,
 * while binders and content answer through a callback. A content search gets a binder model of its
 * own, which waits in the pending map until its answer moves it to the answered list. After
 * release(), contact and team searches return nothing until prepare() makes a new contact list
 * model, whereas a binder search makes its list model itself.
 */
#include "app/popup/QVGlobalSearchModels.h"

#include "base/QvTracerClient.h"
#include "model/binder/QVBinder.h"
#include "model/binder/QVBinderListModel.h"
#include "model/binder/QVBinderListModelDelegate.h"
#include "model/binder/QVBinderListModelImp.h"
#include "model/binder/QVBinderModel.h"
#include "model/binder/QVBinderModelDelegate.h"
#include "model/member/QVContact.h"
#include "model/member/QVTeam.h"
#include "model/user/QVContactListModel.h"
#include "model/user/QVContactListModelDelegate.h"

// Results on screen do not follow later changes of the lists; a loaded
// binder is only logged.
class QVGlobalSearchModels::Delegates final : public QVBinderListModelDelegate,
                                              public QVContactListModelDelegate,
                                              public QVBinderModelDelegate {
 public:
  void binderModelDidLoad(QVBinderModel& binderModel) override {
    QV_LOG_INFO("search binder loaded: %s", binderModel.objectId().c_str());
  }
};

QVGlobalSearchModels::QVGlobalSearchModels() : delegates_(std::make_shared<Delegates>()) {
  contactListModel_ = QVContactListModel::initWithDelegate(delegates_);
  binderListModel_ = QVBinderListModel::initWithDelegate(delegates_);
}

QVGlobalSearchModels::~QVGlobalSearchModels() = default;

// Models still present are reused, except that a binder list model holding no binders is replaced.
// Pending content searches are left alone: one that answers after this call joins the emptied
// answered list and stays there until the next clearing.
void QVGlobalSearchModels::prepare() {
  if (contactListModel_)
    contactListModel_->contacts();
  else
    contactListModel_ = QVContactListModel::initWithDelegate(delegates_);
  if (!binderListModel_ || (*binderListModel_)->binders().empty())
    binderListModel_ = QVBinderListModel::initWithDelegate(delegates_);
  // A new search replaces the rows of the earlier one's content.
  contentModels_->answered.clear();
}

void QVGlobalSearchModels::release() {
  contactListModel_.reset();
  binderListModel_.reset();
  contentModels_->answered.clear();
}

QVEntityList<QVContact> QVGlobalSearchModels::searchContacts(const std::string& text) {
  if (!contactListModel_) return {};
  // A search that yields no value becomes an empty list, so callers cannot tell it from one
  // without matches.
  return contactListModel_->searchContactsWithKeyword(text).value_or(QVEntityList<QVContact>());
}

QVEntityList<QVTeam> QVGlobalSearchModels::searchTeams(const std::string& text) {
  if (!contactListModel_) return {};
  return contactListModel_->searchTeamsWithKeyword(text).value_or(QVEntityList<QVTeam>());
}

void QVGlobalSearchModels::searchBinders(const std::string& text, BindersAnswer answer) {
  if (!binderListModel_) binderListModel_ = QVBinderListModel::initWithDelegate(delegates_);
  // The list model answering must live until it answers: the answer holds it.
  (*binderListModel_)->searchBinderWithKeyword(
      text, 0, INT64_MAX,
      [model = binderListModel_, answer = std::move(answer)](const QVErrorOpt& error,
                                                             const QVEntityList<QVBinder>& binders) {
        answer(error, binders);
      });
}

void QVGlobalSearchModels::searchContent(const std::shared_ptr<QVBinder>& binder, const std::string& text,
                                         ContentAnswer answer) {
  // Keys count up from 0, so two searches of the same binder keep separate entries.
  const uint64_t key = nextContentSearch_++;
  std::shared_ptr<QVBinderModel> model = QVBinderModel::initWithDelegate(delegates_, *binder);
  // Stored before the search starts, so that even an answer given during the call finds its entry.
  contentModels_->pending.emplace(key, model);
  (*model)->searchWithKeyword(
      text, [weak = std::weak_ptr<ContentModels>(contentModels_), key, answer = std::move(answer)](
                const QVErrorOpt& error, const std::shared_ptr<QVBinder>&,
                const std::optional<QVBinderModelImp::SearchResults>& results) {
        // The pointer is weak because the stored models keep this handler, and a strong one would
        // close an ownership cycle.
        if (const std::shared_ptr<ContentModels> models = weak.lock()) {
          const auto found = models->pending.find(key);
          if (found != models->pending.end()) {
            // Added to the answered list before the erase, so the model has an owner throughout
            // the move.
            models->answered.push_back(found->second);
            models->pending.erase(found);
          }
        }
        // Runs last, so the caller already sees this search gone from the pending count.
        answer(error, results);
      });
}
