// The shared binder list: the registry, the two lists and their subscriptions.
#include "model/binder/QVBinderListModelImp.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "model/binder/QVBinder.h"
#include "model/binder/QVBinderListModel.h"
#include "model/binder/QVSignedInRegistry.h"
#include "model/common/QVLog.h"
#include "model/records/QVString.h"

namespace {

using ListRegistry = std::unordered_map<std::string, std::weak_ptr<QVBinderListModelImp>>;

ListRegistry& Implementations() { return QVSignedInRegistry<QVBinderListModelImp>(); }

// The keys of an entry of the full list's answer, made once: the first answer
// is read for thousands of entries.
const std::string kId = "id";
const std::string kRealBoardId = "real_board_id";
// This name and the four below are both asked for in subscribeBinders and read in addFirstBinders;
// one taken out of the request would be missing from the rows.
const std::string kLastFeedTimestamp = "last_feed_timestamp";
const std::string kIsMeet = "is_meet";
const std::string kStatus = "status";
const std::string kFeedUnreadCount = "feed_unread_count";
const std::string kIsOrgPublicBoard = "is_org_public_board";

const QVListSelectors<QVBinderListModelDelegate, QVBinderListModel, QVBinder> kBinderSelectors{
    &QVBinderListModelDelegate::binderListModelDidCreateBinders,
    &QVBinderListModelDelegate::binderListModelDidUpdateBinders,
    &QVBinderListModelDelegate::binderListModelDidDeleteBinders};
// Of the same type as the table above, so passing the wrong one compiles and reports one list's
// changes as the other's.
const QVListSelectors<QVBinderListModelDelegate, QVBinderListModel, QVBinder> kWithoutMeetSelectors{
    &QVBinderListModelDelegate::binderListModelDidCreateBindersWithoutMeet,
    &QVBinderListModelDelegate::binderListModelDidUpdateBindersWithoutMeet,
    &QVBinderListModelDelegate::binderListModelDidDeleteBindersWithoutMeet};

}  // namespace

std::shared_ptr<QVBinderListModelImp> QVBinderListModelImp::sharedModelWithBinderListModel(
    const std::shared_ptr<QVBinderListModel>& handle, const std::shared_ptr<QVBinderListModelDelegate>& delegate) {
  // Nobody signed in: a list of the handle's own that no other handle finds.
  const std::string key = handle->objectId().empty() ? QVString::GUID() : handle->objectId();
  ListRegistry& registry = Implementations();
  // The registry does not own the lists, so entries outlive them. Those under a GUID are never
  // looked up again and would pile up without this.
  std::erase_if(registry, [](const auto& entry) { return entry.second.expired(); });
  // An unknown key gets an empty entry here, which locks to null just as an ended list does; both
  // are filled below.
  std::shared_ptr<QVBinderListModelImp> imp = registry[key].lock();
  if (!imp) {
    imp = std::make_shared<QVBinderListModelImp>(handle->objectId());
    registry[key] = imp;
  }
  if (delegate) imp->delegateMap_.setListener(handle, delegate);
  return imp;
}

void QVBinderListModelImp::releaseSharedInstance() { Implementations().clear(); }

// Wraps a member function as a subscription's handler. An answer that comes after the list has
// ended finds no object and is dropped. Needs the list to be owned by a shared_ptr already, so it
// cannot run in the constructor.
QVEntryBase::UpdatesHandler QVBinderListModelImp::handlerOf(
    void (QVBinderListModelImp::*apply)(const QVErrorOpt&, const QVISDKResponsePtr&)) {
  return [weak = std::weak_ptr<QVBinderListModelImp>(
              std::static_pointer_cast<QVBinderListModelImp>(shared_from_this())),
          apply](const QVErrorOpt& error, const QVISDKResponsePtr& response) {
    if (const std::shared_ptr<QVBinderListModelImp> self = weak.lock()) ((*self).*apply)(error, response);
  };
}

// A flag left empty is passed on as unknown, not as false; addFirstBinders fills in both from the
// answer.
std::shared_ptr<QVBinder> QVBinderListModelImp::makeBinder(const std::string& id, std::optional<bool> isMeet,
                                                           std::optional<bool> isPublicBinder) const {
  std::shared_ptr<QVBinder> binder = QVBinder::initWithId(id, objectId(), isMeet, isPublicBinder);
  binder->setEnableCatch(true);
  return binder;
}

void QVBinderListModelImp::setShowPublicBinders(bool show) {
  // With no list subscribed or the same value, storing the flag is enough. Going from false to
  // true on a subscribed list cancels it, and the next binders() sends show_org_public_board true.
  if (show != showPublicBindersImp_ && binders_) {
    // Its answers would keep changing the list subscribed next.
    cancleRetrieveUpdateWithRequestId(binders_->requestId);
    binders_.reset();
  }
  showPublicBindersImp_ = show;
}

QVEntityList<QVBinder> QVBinderListModelImp::binders() {
  while (readBindersPiece()) {
  }
  // A failed first answer dropped the list: the next call asks again.
  return binders_ ? binders_->array : QVEntityList<QVBinder>();
}

// A fresh list takes three calls: the first subscribes and keeps the unread answer, the second
// parses it, the third adds the binders and returns false. Later calls find nothing to do and also
// return false.
bool QVBinderListModelImp::readBindersPiece() {
  if (!binders_) {
    subscribeBinders();
  } else if (binders_->answer) {
    // Taken out of the list before it runs: running it may drop the list, and with it a function
    // still stored there, or come back here through applyBinders.
    const ImmediateAnswer answer = std::exchange(binders_->answer, nullptr);
    // A failed answer ends the subscription, which drops the list.
    QVISDKResponsePtr read = answer();
    if (binders_) binders_->read = std::move(read);
  } else if (binders_->read) {
    addFirstBinders(std::exchange(binders_->read, nullptr));
  }
  // False for a dropped list too, so the loops over this method end on a failure instead of
  // subscribing over and over.
  return binders_ && (binders_->answer || binders_->read);
}

void QVBinderListModelImp::subscribeBinders() {
  QVMODEL_LOG_INFO("subscribe the binder list of %s", objectId().c_str());
  // Made before the send, so that an error handled during it has a list to drop.
  binders_.emplace();
  QVISDKRequest subscribe = request("RETRIEVE_TIMELINE_V1", true);
  subscribe.setSubscribe(true);
  subscribe.addOptionWithKey("show_org_public_board", showPublicBindersImp_);
  Json::Value properties(Json::arrayValue);
  for (const std::string* name : {&kLastFeedTimestamp, &kIsMeet, &kStatus, &kFeedUnreadCount, &kIsOrgPublicBoard}) {
    properties.append(*name);
  }
  subscribe.addDataWithKey("properties", properties);
  // Kept so that setShowPublicBinders can cancel this subscription.
  binders_->requestId = subscribe.requestId();
  ImmediateAnswer answer =
      sendRetrieveUpdateRequestReadLater(subscribe, handlerOf(&QVBinderListModelImp::applyBinders));
  // The list may be gone by now if the send failed; its answer is then thrown away.
  if (binders_) binders_->answer = std::move(answer);
}

// Tells no delegate: the binders reach the client as the result of binders(). A failed answer, or
// one without "boards", adds nothing.
void QVBinderListModelImp::addFirstBinders(const QVISDKResponsePtr& answer) {
  const std::shared_ptr<QVISDKResponseData> data =
      answer && answer->code() == QVISDKResponse::kCodeSuccess ? answer->data() : nullptr;
  const auto entries = data ? data->datasWithKey("boards") : std::nullopt;
  if (!entries) return;
  binders_->array.reserve(binders_->array.size() + entries->size());
  binders_->map.reserve(binders_->map.size() + entries->size());
  for (const QVISDKResponseData& entry : *entries) {
    std::optional<std::string> id = entry.stringValueWithKey(kId);
    // Entries without an id and repeated ids are skipped: a, b, a and an empty id give two
    // binders.
    if (!id || id->empty() || binders_->map.count(*id)) continue;
    std::shared_ptr<QVBinder> binder =
        makeBinder(*id, entry.boolValueWithKey(kIsMeet), entry.boolValueWithKey(kIsOrgPublicBoard));
    binder->setBinderId(entry.stringValueWithKey(kRealBoardId).value_or(std::string()));
    // What a row shows, so that drawing it reads nothing through the core.
    binder->setRowValues(entry.uintegerValueWithKey(kStatus), entry.unit64ValueWithKey(kLastFeedTimestamp),
                         entry.unit64ValueWithKey(kFeedUnreadCount));
    // Copied here before the pointer is moved into the map; the other order would put a null into
    // the array.
    binders_->array.push_back(binder);
    // Binders of one list are equal exactly when their ids are: the map tells.
    binders_->map.emplace(std::move(*id), std::move(binder));
  }
}

// Handles what follows the first answer: an error drops the list, a change is applied to it and
// then told to the delegates.
void QVBinderListModelImp::applyBinders(const QVErrorOpt& error, const QVISDKResponsePtr& response) {
  if (!binders_) return;
  if (error) {
    // The subscription has ended: the next call subscribes again.
    binders_.reset();
    return;
  }
  const std::shared_ptr<QVISDKResponseData> data = response ? response->data() : nullptr;
  if (!data) return;
  // A change reaches a list whose first answer waits to be read: the first
  // answer comes first.
  while (readBindersPiece()) {
  }
  // Reading the first answer may have failed and dropped the list.
  if (!binders_) return;
  const QVListChanges<QVBinder> changes = applyChanges(*data, *binders_, [this](const std::string& id) {
    return makeBinder(id);
  });
  // The changes hold their binders themselves, so a delegate may drop the list by
  // setShowPublicBinders while it is being told.
  notifyListChanges(changes, kBinderSelectors, delegateMap_);
}

// Applies the items in order, keeping array and map in step. With a and b held, ADD c, UPDATE a,
// DELETE b leaves a, c and reports c added, a updated, b deleted.
QVListChanges<QVBinder> QVBinderListModelImp::applyChanges(const QVISDKResponseData& data, List<QVBinder>& list,
                                                           const QVCreateObject<QVBinder>& make) {
  QVListChanges<QVBinder> changes;
  for (const QVISDKResponseData& item : data.datasWithKey("boards").value_or(std::vector<QVISDKResponseData>())) {
    const std::string id = item.stringValueWithKey("id").value_or(std::string());
    if (id.empty()) continue;
    const auto found = list.map.find(id);
    // The binders of a list are equal exactly when their ids are: the map
    // tells whether the list holds one, without a pass over the list.
    switch (item.operationType()) {
      case QVISDKResponseData::kOperationAdd: {
        // Already held, for instance from the first answer: not added or reported twice.
        if (found != list.map.end()) break;
        std::shared_ptr<QVBinder> binder = make(id);
        if (!binder) break;
        list.map.emplace(id, binder);
        list.array.push_back(binder);
        changes.added.push_back(std::move(binder));
        break;
      }
      case QVISDKResponseData::kOperationUpdate:
        // An id the list does not hold is ignored, such as a meeting in the list without meetings.
        if (found == list.map.end()) break;
        // Cleared before the delegates are told, so that they do not read the old values back.
        found->second->cleanLocalCache();
        changes.updated.push_back(found->second);
        break;
      case QVISDKResponseData::kOperationDelete: {
        if (found == list.map.end()) break;
        // A copy of the pointer, since erasing the map's entry ends the one found refers to.
        const std::shared_ptr<QVBinder> binder = found->second;
        list.map.erase(found);
        // The search must succeed, as the array holds the same pointers as the map; erasing at
        // end() would be undefined.
        list.array.erase(std::find(list.array.begin(), list.array.end(), binder));
        binder->cleanLocalCache();
        changes.deleted.push_back(binder);
        break;
      }
      default:
        break;
    }
  }
  return changes;
}

// Unlike the full list, it reads its first answer within the first call; later calls return the
// held array, kept current by applyBindersExceptMeet.
QVEntityList<QVBinder> QVBinderListModelImp::bindersExceptMeet() {
  if (bindersExceptMeet_) return bindersExceptMeet_->array;
  QVMODEL_LOG_INFO("subscribe the binder list without meetings of %s", objectId().c_str());
  bindersExceptMeet_.emplace();
  QVISDKRequest subscribe = request("RETRIEVE_TIMELINE_V1", true);
  subscribe.setSubscribe(true);
  subscribe.addFilter("except_meet");
  bindersExceptMeet_->requestId = subscribe.requestId();
  const QVISDKResponsePtr answer =
      sendRetrieveUpdateRequest(subscribe, handlerOf(&QVBinderListModelImp::applyBindersExceptMeet));
  // An error handled during the send has dropped the list, so the next call subscribes again.
  if (!bindersExceptMeet_) return {};
  const std::shared_ptr<QVISDKResponseData> data =
      answer && answer->code() == QVISDKResponse::kCodeSuccess ? answer->data() : nullptr;
  if (data) {
    handleRetrieveResponseWithData<QVBinder>(*data, "boards", &bindersExceptMeet_->array, &bindersExceptMeet_->map,
                                             [this](const std::string& id) { return makeBinder(id); });
  }
  return bindersExceptMeet_->array;
}

void QVBinderListModelImp::applyBindersExceptMeet(const QVErrorOpt& error, const QVISDKResponsePtr& response) {
  if (!bindersExceptMeet_) return;
  if (error) {
    bindersExceptMeet_.reset();
    return;
  }
  const std::shared_ptr<QVISDKResponseData> data = response ? response->data() : nullptr;
  if (!data) return;
  // An added meeting is left out.
  const QVListChanges<QVBinder> changes = applyChanges(*data, *bindersExceptMeet_, [this](const std::string& id) {
    // The new binder is asked whether it is a meeting, as the item's own flag is not read here. A
    // null makes applyChanges skip it, so it is neither held nor reported.
    std::shared_ptr<QVBinder> binder = makeBinder(id);
    return binder->isMeet() ? nullptr : binder;
  });
  notifyListChanges(changes, kWithoutMeetSelectors, delegateMap_);
}
