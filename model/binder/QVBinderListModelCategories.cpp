// The binder list's categories: the live list, the binders of one category,
// and creating, renaming, deleting, assigning and reordering.
#include <utility>

#include "model/binder/QVBinder.h"
#include "model/binder/QVBinderListModelImp.h"
#include "model/binder/QVCategory.h"
#include "model/bridge/QVModelWrapper.h"

namespace {

// Given by position: created, updated, deleted. The three methods share one signature, so the
// compiler would not catch a swap.
const QVListSelectors<QVBinderListModelDelegate, QVBinderListModel, QVCategory> kCategorySelectors{
    &QVBinderListModelDelegate::binderListModelDidCreateCategories,
    &QVBinderListModelDelegate::binderListModelDidUpdateCategories,
    &QVBinderListModelDelegate::binderListModelDidDeleteCategories};


}  // namespace

// The first call subscribes and fills the list from the subscription's own answer; later calls
// send a plain read and fill an empty list again, so the QVCategory objects of an earlier call are
// not reused.
QVEntityList<QVCategory> QVBinderListModelImp::categories() {
  QVISDKRequest read = request("RETRIEVE_LIST", true);
  read.addDataWithKey("property", "categories");
  const bool subscribe = !categories_;
  List<QVCategory> fresh;
  QVISDKResponsePtr answer;
  if (subscribe) {
    read.setSubscribe(true);
    fresh.requestId = read.requestId();
    // In place before the request goes out: an error handled during the send resets it, which is
    // how the check below learns of the failure.
    categories_ = std::move(fresh);
    answer = sendRetrieveUpdateRequest(read, handlerOf(&QVBinderListModelImp::applyCategories));
    // A failed first answer forgot the list: the next call subscribes again.
    if (!categories_) return {};
  } else {
    // A plain read: its answer comes at once and nothing follows it.
    fresh.requestId = categories_->requestId;
    // Array and map start empty, but the id stays that of the open subscription, not of this read.
    categories_ = std::move(fresh);
    const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
    std::string text;
    if (wrapper) wrapper->sendRequest(read.serializeAsString().value_or(std::string()), read.requestId(), &text, nullptr);
    answer = QVISDKResponse::parsed(text);
  }
  // Anything but a success leaves the list just put in place empty, and it is returned so.
  const std::shared_ptr<QVISDKResponseData> data =
      answer && answer->code() == QVISDKResponse::kCodeSuccess ? answer->data() : nullptr;
  if (data) {
    handleRetrieveResponseWithData<QVCategory>(*data, "categories", &categories_->array, &categories_->map,
                                               [this](const std::string& id) {
                                                 return std::make_shared<QVCategory>(id, objectId());
                                               });
  }
  return categories_->array;
}

// Handles what follows the first answer. Once an error has dropped the list, further answers are
// ignored until categories() subscribes again.
void QVBinderListModelImp::applyCategories(const QVErrorOpt& error, const QVISDKResponsePtr& response) {
  if (!categories_) return;
  if (error) {
    // The subscription has ended: the next call subscribes again.
    categories_.reset();
    return;
  }
  const std::shared_ptr<QVISDKResponseData> data = response ? response->data() : nullptr;
  if (!data) return;
  // Changes the held array and map in place and returns what was added, updated or deleted, so the
  // delegates are told after the list is current.
  const QVListChanges<QVCategory> changes = updateList<QVCategory>(
      *data, "categories", categories_->array, categories_->map,
      [this](const std::string& id) { return std::make_shared<QVCategory>(id, objectId()); }, nullptr);
  notifyListChanges(changes, kCategorySelectors, delegateMap_);
}

QVEntityList<QVBinder> QVBinderListModelImp::bindersWithinCategory(const std::shared_ptr<QVCategory>& category) {
  // A plain read: a subscription would stay open in the core with nobody
  // listening.
  QVISDKRequest read = request("RETRIEVE_LIST", true);
  // A null category is allowed: the request then carries no item id.
  if (category) read.setItemId(category->uuid());
  read.addDataWithKey("property", "boards");
  const QVISDKResponsePtr answer = sendCommandRequest(std::move(read), nullptr);
  // A failed answer is passed on as null. Binders the full list holds come back as the same
  // objects, so a client sees one entity per id in both.
  return resolve(answer && answer->code() == QVISDKResponse::kCodeSuccess ? answer->data().get() : nullptr, "boards");
}

void QVBinderListModelImp::createCategoryWithName(const std::optional<std::string>& name,
                                                  CategoryCompletion completion) {
  QVISDKRequest create = request("CREATE_CATEGORY", true);
  if (name) create.addDataWithKey("category_name", *name);
  // Held weakly, so that a pending answer does not keep the list alive after its last handle is
  // gone.
  const std::weak_ptr<QVBinderListModelImp> weak = std::static_pointer_cast<QVBinderListModelImp>(shared_from_this());
  sendCommandRequestWithData(std::move(create), [weak, completion = std::move(completion)](
                                                    const QVErrorOpt& error, const QVISDKResponsePtr& response) {
    if (!completion) return;
    if (error) return completion(nullptr, error);
    const std::shared_ptr<QVISDKResponseData> data = response ? response->data() : nullptr;
    const std::string id = data ? data->stringValueWithKey("category_id").value_or(std::string()) : std::string();
    const std::shared_ptr<QVBinderListModelImp> self = weak.lock();
    // A success that names no category is no success to the caller.
    if (id.empty() || !self) return completion(nullptr, QVError::networkError());
    // The subscription may have delivered the new category before this answer. If the answer names
    // "7" and the map holds "7", the caller gets that object, the one categories() returned or the
    // delegates heard of, not a second one.
    if (self->categories_) {
      const auto found = self->categories_->map.find(id);
      if (found != self->categories_->map.end()) return completion(found->second, std::nullopt);
    }
    // Not put into the list: the subscription's update is still free to add the id and report it
    // as created.
    completion(std::make_shared<QVCategory>(id, self->objectId()), std::nullopt);
  });
}

void QVBinderListModelImp::updateCategory(const std::shared_ptr<QVCategory>& category,
                                          const std::optional<std::string>& name, Completion completion) {
  // A null category is refused through the completion and nothing is sent; the operations below do
  // the same.
  if (!category) return refuse(completion);
  category->updateWithNewName(name, std::move(completion));
}

// Sends the command and leaves the held list alone: the category goes from it when applyCategories
// hears of the deletion or categories() reads anew.
void QVBinderListModelImp::deleteCategory(const std::shared_ptr<QVCategory>& category, Completion completion) {
  if (!category) return refuse(completion);
  QVISDKRequest remove = request("DELETE_CATEGORY", true);
  remove.addDataWithKey("category_id", category->uuid());
  sendCommandRequest(std::move(remove), std::move(completion));
}

void QVBinderListModelImp::assignBinder(const std::shared_ptr<QVBinder>& binder,
                                        const std::shared_ptr<QVCategory>& category, Completion completion) {
  if (!binder || !category) return refuse(completion);
  QVISDKRequest assign = request("ASSIGN_BOARD_TO_CATEGORY", true);
  // The binder travels as the request's item, the category as its data.
  assign.setItemId(binder->uuid());
  assign.addDataWithKey("category_id", category->uuid());
  sendCommandRequest(std::move(assign), std::move(completion));
}

// Moving C in front of A sends src_category C and before_category A. With a null before, the
// second key is left out. The held array is not reordered here.
void QVBinderListModelImp::moveCategory(const std::shared_ptr<QVCategory>& category,
                                        const std::shared_ptr<QVCategory>& before, Completion completion) {
  if (!category) return refuse(completion);
  QVISDKRequest move = request("USER_REORDER_CATEGORY", true);
  move.addDataWithKey("src_category", category->uuid());
  if (before) move.addDataWithKey("before_category", before->uuid());
  sendCommandRequest(std::move(move), std::move(completion));
}
