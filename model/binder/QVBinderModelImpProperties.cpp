// The binder as the interface reads it: its properties, the user's entry of
// it, its members and tags (each list subscribed once and kept current for
// every handle), and the user's own member entry.
#include <utility>

#include "model/binder/QVBinder.h"
#include "model/binder/QVBinderFiles.h"
#include "model/binder/QVBinderListModel.h"
#include "model/binder/QVBinderListModelImp.h"
#include "model/binder/QVBinderModel.h"
#include "model/binder/QVBinderModelImp.h"
#include "model/binder/QVTag.h"
#include "model/bridge/QVModelWrapper.h"
#include "model/common/QVLog.h"
#include "model/file/QVResource.h"
#include "model/member/QVBinderMember.h"
#include "model/member/QVCurrentUser.h"
#include "model/records/QVString.h"

namespace {

// The value accessType reports for an anonymous binder, in place of its access_type property.
constexpr uint64_t kAnonymousAccessType = 200;

// The binder id is captured by copy, so the returned function stays usable after the caller's
// string is gone.
template <typename Entity>
QVCreateObject<Entity> MakerIn(const std::string& binderId) {
  return [binderId](const std::string& itemId) { return std::make_shared<Entity>(itemId, binderId); };
}

// What a later answer changes, strictly by operation: an ADD of a known id,
// an UPDATE or DELETE of an unknown one and any other operation change nothing.
template <typename Entity>
QVListChanges<Entity> Apply(const QVISDKResponseData& data, const std::string& key, QVEntityList<Entity>& list,
                            QVEntityMap<Entity>& map, const std::string& binderId) {
  // The callbacks are default-built and hold nothing of a particular binder, so one set per entity
  // type serves every call. The list and map are edited in place, and the returned changes are
  // what the callers announce.
  static const QVListCallbacks<Entity> kStrict;
  return QVEntryBase::updateList(data, key, list, map, MakerIn<Entity>(binderId), &kStrict);
}

}  // namespace

// Each request gets a new GUID, by which a subscription can later be recognised or ended. The
// object id is a parameter because not every request is addressed to the binder: isBotsAvailable
// passes the organisation's id.
QVISDKRequest QVBinderModelImp::binderRequest(const std::string& type, const std::string& objectId) {
  QVISDKRequest request;
  request.setRequestType(type);
  request.setRequestId(QVString::GUID());
  request.setObjectId(objectId);
  return request;
}

// ---- Properties ----

std::shared_ptr<QVBinder> QVBinderModelImp::entryOrListed() {
  // The user's own entry comes first; the binder list is opened just when there is none.
  if (const std::shared_ptr<QVBinder> entry = binder()) return entry;
  const std::shared_ptr<QVBinderListModel> list = QVBinderListModel::initWithDelegate(nullptr);
  const std::shared_ptr<QVBinder> listed = (*list)->binderWithBinderId(objectId());
  // Storing the listed entry lets the next call to binder() answer from the cache. If the list has
  // none either, the cache stays null and the next call looks again.
  setBinder(listed);
  return listed;
}

// The binder's own property wins, and the user's entry is the fallback for an empty one. With
// neither, the result is an empty string.
std::string QVBinderModelImp::name() {
  const std::string name = propertyStringValueWithName("name");
  if (!name.empty()) return name;
  const std::shared_ptr<QVBinder> entry = entryOrListed();
  return entry ? entry->name() : std::string();
}

// Follows the same order as name(): property, then entry, then an empty string.
std::string QVBinderModelImp::coverPath() {
  const std::string path = propertyStringValueWithName("cover_path");
  if (!path.empty()) return path;
  const std::shared_ptr<QVBinder> entry = entryOrListed();
  return entry ? entry->coverPath() : std::string();
}

uint64_t QVBinderModelImp::accessType() const {
  // The anonymous test must come first, as it replaces the property rather than filling in for a
  // missing one.
  if (isAnonymousBinder()) return kAnonymousAccessType;
  return static_cast<uint64_t>(propertyIntValueWithName("access_type"));
}

// ---- Entities ----

std::shared_ptr<QVBinder> QVBinderModelImp::binder() {
  // Once found, the entry is kept and the property is not read again; setBinder is what replaces
  // it.
  if (privateBinder_) return privateBinder_;
  const std::string entryId = propertyStringValueWithName("user_board");
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  // Nothing is cached on this path, so a call made before the property or the wrapper exists does
  // not stop a later one from finding the entry.
  if (entryId.empty() || !wrapper) return nullptr;
  // The entry belongs to the user, so it is made with the current user's id and not with this
  // binder's.
  privateBinder_ = QVBinder::initWithId(entryId, wrapper->currentUserId());
  return privateBinder_;
}

// Taking an entry also takes its binder id as the object id, so requests and entities built
// afterwards carry that id. Passing null drops the cached entry and keeps the id.
void QVBinderModelImp::setBinder(const std::shared_ptr<QVBinder>& binder) {
  privateBinder_ = binder;
  // Without an entry the binder is still this one.
  if (binder) setObjectId(binder->binderId());
}

// A new member object is made for each call, so compare owners by id and not by pointer.
std::shared_ptr<QVBinderMember> QVBinderModelImp::owner() const {
  const std::string ownerId = propertyStringValueWithName("owner");
  return ownerId.empty() ? nullptr : std::make_shared<QVBinderMember>(ownerId, objectId());
}

std::shared_ptr<QVBinderMember> QVBinderModelImp::selfMember() {
  const std::string selfId = propertyStringValueWithName("self_member");
  // Two cases return the cached member: the property is empty, which keeps the last one known (or
  // null if there was none), or its id is unchanged, which keeps the pointer stable for holders.
  if (selfId.empty() || (selfMemberCatch_ && selfMemberCatch_->uuid() == selfId)) return selfMemberCatch_;
  // A member already in the list is preferred, so that this object and the one from members() are
  // the same. If the cache holds "m1" and the property now says "m2", the listed "m2" takes its
  // place, or a new object if it is not listed.
  const auto known = binderMembersMap_.find(selfId);
  selfMemberCatch_ =
      known != binderMembersMap_.end() ? known->second : std::make_shared<QVBinderMember>(selfId, objectId());
  return selfMemberCatch_;
}

std::shared_ptr<QVBinderMember> QVBinderModelImp::earliestAccessedMember() {
  // The first member found is kept and later reads skip the scan. A scan that finds nobody, as
  // when the list has no answer yet, caches null, so the next call scans again.
  if (earliestAccessedMemberCatch_) return earliestAccessedMemberCatch_;
  const std::optional<QVEntityList<QVBinderMember>> all = members();
  if (!all) return nullptr;
  const std::shared_ptr<QVBinderMember> self = selfMember();
  std::shared_ptr<QVBinderMember> candidate;
  uint64_t earliest = 0;
  for (const std::shared_ptr<QVBinderMember>& member : *all) {
    // The user is left out in two ways: by comparison with the self member, when that is known,
    // and by the member's own isMyself test.
    if (self && member->isEqualToEntry(*self)) continue;
    if (member->isMyself()) continue;
    // Among equal times the later member wins.
    const uint64_t accessed = member->accessedTime();
    // The first member left is taken whatever its time, so the starting 0 of earliest is not
    // compared against. For times 5, 3, 3, 8 the candidate goes from the first to the second to
    // the third, and 8 does not replace it.
    if (!candidate || accessed <= earliest) {
      candidate = member;
      earliest = accessed;
    }
  }
  earliestAccessedMemberCatch_ = candidate;
  return candidate;
}

// ---- Lists ----

std::string QVBinderModelImp::subscribeList(const std::string& property,
                                            std::function<void(const QVISDKResponseData& data)> first,
                                            std::function<void(const QVISDKResponseData& data)> later,
                                            std::function<void()> failed) {
  // One callback serves the subscription for its whole life and splits the answers: the first goes
  // to one handler, those after it to another, and an error to a third.
  QVISDKRequest request = binderRequest("RETRIEVE_LIST");
  request.setSubscribe(true);
  request.addDataWithKey("property", property);
  // The id is copied out now because the request is moved into the send below.
  const std::string requestId = request.requestId();
  // The flag is on the heap because the callback may be copied as a std::function, and the copies
  // must agree on whether the first answer has come.
  auto answered = std::make_shared<bool>(false);
  sendRetrieveUpdateRequest(std::move(request),
                            [answered, first = std::move(first), later = std::move(later), failed = std::move(failed)](
                                const QVErrorOpt& error, const QVISDKResponsePtr& response) {
                              if (error) {
                                if (failed) failed();
                                return;
                              }
                              const std::shared_ptr<QVISDKResponseData> data = response ? response->data() : nullptr;
                              // An answer without data is dropped before the flag is set, so the
                              // next answer with data still counts as the first.
                              if (!data) return;
                              // The exchange returns the old flag: false on the first answer,
                              // which makes isFirst true, and true from then on.
                              const bool isFirst = !std::exchange(*answered, true);
                              (isFirst ? first : later)(*data);
                            });
  return requestId;
}

std::optional<QVEntityList<QVBinderMember>> QVBinderModelImp::members() {
  // No value means the binder has no state yet, which differs from an empty list.
  if (stateImp_ == kStateNone) return std::nullopt;
  // One live subscription serves every read, also of a binder without members.
  if (membersRequestId_.empty()) {
    // The handlers hold the binder weakly, since a strong pointer inside a lasting subscription
    // would keep the binder alive with it.
    const std::weak_ptr<QVBinderModelImp> weak = std::static_pointer_cast<QVBinderModelImp>(shared_from_this());
    membersRequestId_ = subscribeList(
        "users",
        [weak](const QVISDKResponseData& data) {
          if (const auto self = weak.lock()) {
            QVEntryBase::handleRetrieveResponseWithData(data, "users", &self->binderMembers_, &self->binderMembersMap_,
                                                        MakerIn<QVBinderMember>(self->objectId()));
          }
        },
        [weak](const QVISDKResponseData& data) {
          if (const auto self = weak.lock()) self->handleMembersUpdate(data);
        },
        // A refused subscription is ended: the next read subscribes anew, to
        // a list made again from its first answer, so that members who left
        // meanwhile are not kept.
        [weak] {
          const auto self = weak.lock();
          if (!self) return;
          self->membersRequestId_.clear();
          self->binderMembers_.clear();
          self->binderMembersMap_.clear();
        });
  }
  // The caller gets a copy of what has arrived so far. Right after subscribing it may be empty,
  // and later changes reach delegates, not this copy.
  return binderMembers_;
}

void QVBinderModelImp::handleMembersUpdate(const QVISDKResponseData& data) {
  // The list and map are changed before anyone is told, so a delegate that calls members() from
  // its callback reads the new state.
  const QVListChanges<QVBinderMember> changes = Apply(data, "users", binderMembers_, binderMembersMap_, objectId());
  static const QVListSelectors<QVBinderModelDelegate, QVBinderModel, QVBinderMember> kSelectors{
      &QVBinderModelDelegate::binderModelDidCreateMembers, &QVBinderModelDelegate::binderModelDidUpdateMembers,
      &QVBinderModelDelegate::binderModelDidDeleteMembers};
  notifyListChanges(changes, kSelectors, delegateMap_);
}

std::optional<QVEntityList<QVTag>> QVBinderModelImp::tags() {
  if (stateImp_ == kStateNone) return std::nullopt;
  // Here the presence of the map marks the subscription, where members() uses the request id. An
  // empty map therefore means subscribed without tags, and an absent one means not subscribed.
  if (!tagsMap_) {
    // The map must exist before the subscription is sent, because the handler of the first answer
    // writes into it.
    tagsMap_.emplace();
    const std::weak_ptr<QVBinderModelImp> weak = std::static_pointer_cast<QVBinderModelImp>(shared_from_this());
    subscribeList(
        "tags",
        [weak](const QVISDKResponseData& data) {
          if (const auto self = weak.lock()) {
            QVEntryBase::handleRetrieveResponseWithData(data, "tags", &self->tags_, &*self->tagsMap_,
                                                        MakerIn<QVTag>(self->objectId()));
          }
        },
        [weak](const QVISDKResponseData& data) {
          if (const auto self = weak.lock()) self->handelRetrieveTagsUpdate(data);
        },
        // A refused subscription has ended and no change would come: the
        // list is forgotten, so that the next read asks again rather than
        // answer no tags for good.
        [weak] {
          const auto self = weak.lock();
          if (!self) return;
          self->tagsMap_.reset();
          self->tags_.clear();
        });
  }
  return tags_;
}

void QVBinderModelImp::handelRetrieveTagsUpdate(const QVISDKResponseData& data) {
  // After a refusal the map has been reset, so an update arriving then has nothing to change and
  // is ignored.
  if (!tagsMap_) return;
  const QVListChanges<QVTag> changes = Apply(data, "tags", tags_, *tagsMap_, objectId());
  static const QVListSelectors<QVBinderModelDelegate, QVBinderModel, QVTag> kSelectors{
      &QVBinderModelDelegate::binderModelDidCreateTags, &QVBinderModelDelegate::binderModelDidUpdateTags,
      &QVBinderModelDelegate::binderModelDidDeleteTags};
  notifyListChanges(changes, kSelectors, delegateMap_);
}

// A direct read without a subscription. False covers both an organisation without bots and an
// answer that could not be had, so it is no proof that there are none.
bool QVBinderModelImp::isBotsAvailable() {
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  if (!wrapper || !wrapper->currentUser()) return false;
  // Bots belong to the organisation, so the request is addressed to its id instead of the
  // binder's.
  QVISDKRequest request = binderRequest("RETRIEVE_LIST", wrapper->currentUser()->orgId());
  request.addDataWithKey("property", "group_bot_users");
  std::string text;
  // The answer is taken from the text this call fills in, and no callback is given; it is parsed
  // on the next line.
  wrapper->sendRequest(request.serializeAsString().value_or(std::string()), request.requestId(), &text, nullptr);
  const QVISDKResponsePtr answer = QVISDKResponse::parsed(text);
  if (!answer || answer->code() != QVISDKResponse::kCodeSuccess || !answer->data()) return false;
  const std::optional<std::vector<QVISDKResponseData>> bots = answer->data()->datasWithKey("group_bot_users");
  return bots && !bots->empty();
}

// ---- Notification switches ----

bool QVBinderModelImp::receiveNotificationOff() {
  // Without an entry the switch reads as not off.
  const std::shared_ptr<QVBinder> entry = binder();
  return entry && entry->isReceiveNotificationOff();
}

void QVBinderModelImp::setReceiveNotificationOff(bool off) {
  // No completion is passed, so the outcome is not reported, and without an entry the call does
  // nothing.
  if (const std::shared_ptr<QVBinder> entry = binder()) entry->toggleReceiveNotification(off, nullptr);
}

// This switch is kept by the wrapper under the binder's id and not in the user's entry. The delete
// commands read it to mark their request silent.
bool QVBinderModelImp::sendNotificationOff() const {
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  return wrapper && wrapper->isSendNotificationOffWithBoardId(objectId());
}

void QVBinderModelImp::setSendNotificationOff(bool off) {
  if (const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance()) {
    wrapper->setSendNotificationOff(off, objectId());
  }
}

void QVBinderModelImp::clearUnreadMessagesWithCompletion(Completion completion) {
  // The completion is moved into the entry's call on this path and used directly on the other, so
  // just one of them reports. A missing entry answers 404 at once.
  if (const std::shared_ptr<QVBinder> entry = binder()) {
    entry->clearUnReadMessagesWithCompletionHandler(std::move(completion));
  } else if (completion) {
    completion(QVError::errorWithCode(404, "binder not found"));
  }
}

QVBinderFolders& QVBinderModelImp::binderFolders() {
  // Made on first use with the object id of that moment, then kept.
  if (!binderFolders_) binderFolders_ = std::make_shared<QVBinderFolders>(objectId());
  return *binderFolders_;
}

// The members are tested directly rather than through binderFolders(), which would create an
// object just to tidy it.
void QVBinderModelImp::binderModelDidRelease() {
  if (binderFolders_) binderFolders_->dropGoneSenders();
  if (binderFiles_) binderFiles_->dropGoneSenders();
}

namespace {

// A recording resource with a handle of its own, so that its content is
// fetched once the binder has loaded.
std::shared_ptr<QVResource> MeetResource(const std::string& resourceId, const std::string& binderId) {
  auto resource = std::make_shared<QVResource>(resourceId, binderId);
  resource->setBinderModel(QVBinderModel::initWithBinderID(binderId, nullptr));
  return resource;
}

}  // namespace

std::shared_ptr<QVResource> QVBinderModelImp::meetRecordResource() {
  // The cache is weak, so the resource lives as long as some caller holds it. Locking it first
  // keeps it alive through the checks below.
  std::shared_ptr<QVResource> cached = meetRecordResourceCatch_.lock();
  const std::string resourceId = propertyStringValueWithName("meet_record_resource");
  // An empty property returns what is still held, possibly null; an unchanged id returns the same
  // object.
  if (resourceId.empty() || (cached && cached->uuid() == resourceId)) return cached;
  cached = MeetResource(resourceId, objectId());
  meetRecordResourceCatch_ = cached;
  return cached;
}

// Fresh resources are made at each call and the single-resource cache is left alone. Ids "r1", "",
// "r2" give two resources, in that order.
QVEntityList<QVResource> QVBinderModelImp::allMeetResources() {
  QVEntityList<QVResource> resources;
  for (const std::string& id : propertyStringArrayValueWithName("meet_record_all_resources").value_or(
           std::vector<std::string>())) {
    if (!id.empty()) resources.push_back(MeetResource(id, objectId()));
  }
  return resources;
}
