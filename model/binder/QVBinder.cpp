// The binder entity: its class, memos and reads.
#include "model/binder/QVBinder.h"

#include "model/binder/QVCategory.h"
#include "model/binder/QVMeetBinder.h"
#include "model/binder/QVOrgPublicBinder.h"
#include "model/bridge/QVModelWrapper.h"
#include "model/entry/QVEntityMakers.h"
#include "model/feed/QVFeed.h"
#include "model/feed/QVFlow.h"
#include "model/member/QVBinderMember.h"
#include "model/member/QVEntityIds.h"
#include "model/records/QVString.h"

namespace {

// Keeps every value, zero included. For the status zero is a real answer (a member), and an unread
// count of zero is one too.
bool Any(uint64_t) { return true; }
// Keeps a value only once it is set, so a zero is read again on the next call.
bool NonZero(uint64_t value) { return value != 0; }
uint64_t ReadUInt64(const QVBinder& binder, const std::string& key) {
  return binder.propertyUInt64ValueWithName(key);
}
// A negative value survives the trip through the unsigned memo: -1 widens to all one bits, and the
// cast back to int in status() gives -1 again.
uint64_t ReadInt(const QVBinder& binder, const std::string& key) {
  return static_cast<uint64_t>(binder.propertyIntValueWithName(key));
}

// The entity of the id now read: the kept one when the id is the same or reads
// empty, else a new one made by make and kept.
template <typename Entity, typename Make>
std::shared_ptr<Entity> Named(const std::string& id, std::shared_ptr<Entity>& kept, Make make) {
  // With A kept, an empty id returns A and the id B replaces it with a new entity. The result is
  // null only when nothing was kept and the id is empty, or when make returns null.
  if (!id.empty() && (!kept || kept->uuid() != id)) kept = make(id);
  return kept;
}

}  // namespace

// Picks the class from the two flags. Reading a flag takes an entity, so a plain binder is made
// first to ask, and is replaced when a subclass is needed.
std::shared_ptr<QVBinder> QVBinder::initWithId(const std::string& itemId, const std::string& objectId,
                                               std::optional<bool> isMeet, std::optional<bool> isPublicBinder) {
  std::shared_ptr<QVBinder> binder = std::make_shared<QVBinder>(itemId, objectId);
  binder->isMeetCache_ = isMeet;
  binder->isPublicBinderCache_ = isPublicBinder;
  // A flag not given is read through the core, once: the binder made for the
  // class keeps both.
  const bool meet = binder->isMeet();
  const bool publicBinder = binder->isPublicBinder();
  // The public flag wins: a binder with both flags set becomes a QVOrgPublicBinder.
  if (publicBinder) {
    binder = std::make_shared<QVOrgPublicBinder>(itemId, objectId);
  } else if (meet) {
    binder = std::make_shared<QVMeetBinder>(itemId, objectId);
  }
  binder->isMeetCache_ = meet;
  binder->isPublicBinderCache_ = publicBinder;
  return binder;
}

// With caching off each call reads the core and the memo is neither used nor changed. With it on,
// a memo answers first; otherwise the value is read and kept if keep allows. A timestamp of 0 is
// returned but not kept, while a status of 0 is.
uint64_t QVBinder::cachedUInt64(std::optional<uint64_t>& memo, const char* key, bool (*keep)(uint64_t),
                                uint64_t (*read)(const QVBinder&, const std::string&)) {
  if (!enableCatch()) return read(*this, key);
  if (memo) return *memo;
  const uint64_t value = read(*this, key);
  if (keep(value)) memo = value;
  return value;
}

// Fills the memos without the keep test, so a timestamp of 0 given here is kept, unlike one read
// from the core. The values last until cleanLocalCache() and are seen only while caching is on.
void QVBinder::setRowValues(uint64_t status, uint64_t lastFeedTimestamp, uint64_t unreadFeedCount) {
  statusMemo_ = status;
  lastFeedTimestampMemo_ = lastFeedTimestamp;
  unreadFeedCountMemo_ = unreadFeedCount;
}

// The core holds the membership status as a signed 32-bit value, which an
// unsigned read gives as 0 (a member): an invitation would read as accepted
// once the list's update cleared the memo.
int QVBinder::status() {
  return static_cast<int>(cachedUInt64(statusMemo_, "status", Any, ReadInt));
}

uint64_t QVBinder::lastFeedTimestamp() {
  return cachedUInt64(lastFeedTimestampMemo_, "last_feed_timestamp", NonZero, ReadUInt64);
}

uint64_t QVBinder::unreadFeedCount() {
  return cachedUInt64(unreadFeedCountMemo_, "feed_unread_count", Any, ReadUInt64);
}

bool QVBinder::isPrivateConversation() {
  // The presence of the key, not its value, tells that the flag was read, so a stored false also
  // saves the next read.
  const auto found = localConstCache().find("isconversation");
  if (found != localConstCache().end()) return found->second.asBool();
  const bool value = propertyBoolValueWithName("isconversation");
  localConstCache()["isconversation"] = value;
  return value;
}

bool QVBinder::isMeet() {
  // An empty optional means not yet read, so a false is remembered as well. cleanLocalCache()
  // leaves this flag alone but resets the public one.
  if (!isMeetCache_) isMeetCache_ = propertyBoolValueWithName("is_meet");
  return *isMeetCache_;
}

bool QVBinder::isPublicBinder() {
  if (!isPublicBinderCache_) isPublicBinderCache_ = propertyBoolValueWithName("is_org_public_board");
  return *isPublicBinderCache_;
}

uint64_t QVBinder::totalSignaturesCount() {
  return propertyUInt64ValueWithName("board_total_signatures", interBinderId());
}

std::string QVBinder::meetTopic() const {
  const std::string topic = propertyStringValueWithName("meet_topic");
  return topic.empty() ? name() : topic;
}

const std::string& QVBinder::binderId() {
  // Tries "board_id", then "id". If both read empty nothing is kept, and the next call tries
  // again.
  if (binderId_.empty()) {
    binderId_ = propertyStringValueWithName("board_id");
    if (binderId_.empty()) binderId_ = propertyStringValueWithName("id");
  }
  return binderId_;
}

const std::string& QVBinder::interBinderId() {
  if (interBinderId_.empty()) {
    // Reading it makes the core set up the entry's board object.
    interBinderId_ = propertyStringValueWithName("inner_board_id");
    // The object id stands in when the core names no inner board, and is kept like a real answer.
    if (interBinderId_.empty()) interBinderId_ = objectId();
  }
  return interBinderId_;
}

std::shared_ptr<QVCategory> QVBinder::category() {
  return Named(propertyStringValueWithName("category"), category_,
               [this](const std::string& id) { return std::make_shared<QVCategory>(id, objectId()); });
}

std::shared_ptr<QVFeed> QVBinder::lastFeed() {
  // The feed belongs to the inner board, so both the id lookup and the new entity use that id, not
  // this binder's own object id. The lambda may hold it by reference because Named calls it before
  // returning.
  const std::string& inner = interBinderId();
  return Named(propertyStringValueWithName("last_feed", inner), lastFeed_,
               [&inner](const std::string& id) { return std::make_shared<QVFeed>(id, inner); });
}

std::shared_ptr<QVBinderMember> QVBinder::owner() {
  const std::string& inner = interBinderId();
  return Named(propertyStringValueWithName("owner", inner), owner_,
               [&inner](const std::string& id) { return std::make_shared<QVBinderMember>(id, inner); });
}

std::vector<std::shared_ptr<QVBinderMember>> QVBinder::members() {
  const std::string& inner = interBinderId();
  // membersMap_ carries the member objects from one call to the next, so an id already known can
  // keep its object.
  return QVEntityIds::reuse<QVBinderMember>(propertyStringArrayValueWithName("users", inner), membersMap_,
                                            [&inner](const std::string& id) {
                                              return std::make_shared<QVBinderMember>(id, inner);
                                            });
}

std::shared_ptr<QVBinderMember> QVBinder::selfMember() {
  for (const std::shared_ptr<QVBinderMember>& member : members()) {
    if (member->isMyself()) return member;
  }
  return nullptr;
}

std::vector<std::shared_ptr<QVFlow>> QVBinder::todosAssignedToMe() {
  return plainTodos("assign_to_me_todo", assignToMeTodoMap_);
}

std::vector<std::shared_ptr<QVFlow>> QVBinder::todosCreatedByMe() {
  return plainTodos("created_by_me_todo", createByMeTodoMap_);
}

std::vector<std::shared_ptr<QVFlow>> QVBinder::plainTodos(const std::string& key,
                                                          std::unordered_map<std::string, std::shared_ptr<QVFlow>>& map) {
  const std::string& inner = interBinderId();
  std::vector<std::shared_ptr<QVFlow>> todos = QVEntityIds::reuse<QVFlow>(
      propertyStringArrayValueWithName(key, inner), map,
      [this, &inner](const std::string& id) { return getFlowWithItemID(id, inner); });
  // The core's list can hold flows of other types, which are dropped from the result and from the
  // map alike. The vector still owns the flow while its uuid is read for the map's erase.
  std::erase_if(todos, [&map](const std::shared_ptr<QVFlow>& flow) {
    if (flow->todoType() == QVFlow::kTodoTypePlainTodo) return false;
    map.erase(flow->uuid());
    return true;
  });
  return todos;
}

// Nothing is returned when there is no wrapper or no successful answer; an empty map means that
// the core answered and no usable tag was found.
std::optional<std::map<std::string, std::string>> QVBinder::tags() {
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  if (!wrapper) return std::nullopt;
  const std::string& inner = interBinderId();
  QVISDKRequest request;
  request.setRequestType("RETRIEVE_LIST");
  request.setRequestId(QVString::GUID());
  request.setObjectId(inner);
  request.addDataWithKey("property", "tags");
  std::string text;
  // The answer is parsed from text on the next line, so this relies on the call filling it before
  // it returns.
  wrapper->sendRequest(request.serializeAsString().value_or(std::string()), request.requestId(), &text, nullptr);
  const QVISDKResponsePtr answer = QVISDKResponse::parsed(text);
  if (!answer || answer->code() != QVISDKResponse::kCodeSuccess) return std::nullopt;
  std::map<std::string, std::string> tags;
  const std::shared_ptr<QVISDKResponseData> data = answer->data();
  const auto items = data ? data->datasWithKey("tags") : std::nullopt;
  for (const QVISDKResponseData& item : items.value_or(std::vector<QVISDKResponseData>())) {
    const std::string id = item.stringValueWithKey("id").value_or(std::string());
    if (id.empty()) continue;
    // The list is used only for the item ids; key and value are read one by one from the inner
    // board. A tag lacking either is left out, and of two tags with the same key the later one
    // stays.
    const std::string key = wrapper->stringValueWithPropertyName("key", inner, id);
    const std::string value = wrapper->stringValueWithPropertyName("value", inner, id);
    if (!key.empty() && !value.empty()) tags[key] = value;
  }
  return tags;
}

bool QVBinder::isSubscriptionBinder() {
  if (!isGroupBoard_) isGroupBoard_ = propertyBoolValueWithName("is_group_board");
  // The public flag is asked only for a group board, and is not stored with the group flag, since
  // cleanLocalCache() resets it separately.
  return *isGroupBoard_ && !isPublicBinder();
}

std::string QVBinder::subscriptionURL() {
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  const std::optional<std::string> domain = wrapper ? wrapper->domainURL() : std::nullopt;
  // Without a domain the result is just the path, starting at "/latest".
  return domain.value_or(std::string()) + "/latest/webapp/#/subscription/" + binderId();
}

std::shared_ptr<QVMeetBinder> QVBinder::toMeetBinder() {
  // A binder that already is a meet returns itself. Otherwise a meet with the same ids is made
  // once and kept, and a binder that is no meet gives null. shared_from_this() needs the binder to
  // be owned by a shared pointer.
  if (auto meet = std::dynamic_pointer_cast<QVMeetBinder>(shared_from_this())) return meet;
  if (!meetBinderCatch_ && isMeet()) meetBinderCatch_ = std::make_shared<QVMeetBinder>(uuid(), objectId());
  return meetBinderCatch_;
}

void QVBinder::cleanLocalCache() {
  QVEntryBase::cleanLocalCache();
  statusMemo_.reset();
  lastFeedTimestampMemo_.reset();
  unreadFeedCountMemo_.reset();
  // The memos above go in any case, but a deleted binder keeps its last feed, owner, category,
  // meet object and public flag. Named() can then still return the kept entities when their ids
  // read empty.
  if (isDeleted()) return;
  lastFeed_.reset();
  owner_.reset();
  category_.reset();
  meetBinderCatch_.reset();
  isPublicBinderCache_.reset();
}

// Makes the plain class without reading either flag, so a meet made here is not a QVMeetBinder;
// toMeetBinder() gives that form when needed.
std::shared_ptr<QVBinder> QVMakeBinder(const std::string& binderId, const std::string& userId) {
  return std::make_shared<QVBinder>(binderId, userId);
}

std::string QVBinderItemIdOf(const std::shared_ptr<QVBinder>& binder) { return binder ? binder->uuid() : std::string(); }
