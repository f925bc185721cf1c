// The base of every model entity and list model: its identity in the core (an
// item id inside the core object of the object id), property reads by name,
// commands and subscriptions that end with the entity, resource fetches, and
// the synchronisers that keep a list of entities in step with the ADD, UPDATE
// and DELETE items of subscription answers.
//
// Entities are made with std::make_shared: an open command holds its entity,
// and answers reach an entity through a weak reference. Main thread only.
#pragma once

#include <json/value.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/entry/QVDelegateMap.h"
#include "model/records/QVError.h"
#include "model/records/QVISDKRequest.h"
#include "model/records/QVISDKResponse.h"
#include "model/records/QVISDKResponseData.h"

class QVFlow;
class QVModelWrapper;

template <typename Entity>
using QVEntityList = std::vector<std::shared_ptr<Entity>>;
template <typename Entity>
using QVEntityMap = std::unordered_map<std::string, std::shared_ptr<Entity>>;
// Makes the entity of an item id; null to skip the item.
template <typename Entity>
using QVCreateObject = std::function<std::shared_ptr<Entity>(const std::string& itemId)>;

// What one answer changed in a list.
template <typename Entity>
struct QVListChanges {
  QVEntityList<Entity> added;
  QVEntityList<Entity> updated;
  QVEntityList<Entity> deleted;
};

// The three notification operations of a listener, each taking the sender and
// the non-empty list of entities; a null one is not called.
template <typename Listener, typename Sender, typename Entity>
struct QVListSelectors {
  using Operation = void (Listener::*)(Sender& sender, const QVEntityList<Entity>& entities);
  Operation added = nullptr;
  Operation updated = nullptr;
  Operation deleted = nullptr;
};

// The callbacks of the second synchroniser form. add, update and remove get
// the entity by reference and may replace it, which changes only what the
// event callback of the same item sees.
template <typename Entity>
struct QVListCallbacks {
  std::function<void(std::shared_ptr<Entity>& entity)> add;
  std::function<void(std::shared_ptr<Entity>& entity)> update;
  std::function<void(std::shared_ptr<Entity>& entity)> remove;
  // An UPDATE item's object "event", with its entity (null for an unknown id).
  std::function<void(const QVISDKResponseData& event, const std::shared_ptr<Entity>& entity)> event;
};

class QVEntryBase : public std::enable_shared_from_this<QVEntryBase> {
 public:
  // getObjectType of the core's "item_type".
  static constexpr int kObjectTypeNone = 0;
  static constexpr int kObjectTypePage = 1;
  static constexpr int kObjectTypeFile = 2;
  static constexpr int kObjectTypeSignature = 3;
  static constexpr int kObjectTypeFeed = 4;
  static constexpr int kObjectTypeFlow = 5;
  static constexpr int kObjectTypeFolder = 6;

  using Completion = std::function<void(const QVErrorOpt& error)>;
  // The error (none on success) and the answer that ended the command.
  using DataCompletion = std::function<void(const QVErrorOpt& error, const QVISDKResponsePtr& response)>;
  // Every success and failure answer of a subscription, the immediate one too
  // (which comes without a response when it failed).
  using UpdatesHandler = std::function<void(const QVErrorOpt& error, const QVISDKResponsePtr& response)>;
  using ProgressHandler = std::function<void(uint64_t bytes, uint64_t totalBytes)>;
  // The error, or the local path of the resource (absent when the core names none).
  using PathCompletion = std::function<void(const QVErrorOpt& error, const std::optional<std::string>& path)>;

  // Answers a command refused before anything was sent: 400, with the reason
  // when there is one.
  static void refuse(const Completion& completion, const std::optional<std::string>& description = std::nullopt);

  // initWithId:objectId:.
  QVEntryBase(std::string itemId, std::string objectId);
  // Ends the entity's subscriptions and drops the handlers of its fetches.
  virtual ~QVEntryBase();
  QVEntryBase(const QVEntryBase&) = delete;
  QVEntryBase& operator=(const QVEntryBase&) = delete;

  // ---- Identity ----
  virtual const std::string& uuid() const { return uuid_; }
  void setUuid(std::string uuid) { uuid_ = std::move(uuid); }
  const std::string& objectId() const { return objectId_; }
  void setObjectId(std::string objectId) { objectId_ = std::move(objectId); }
  // Of both ids, computed when the entity is made: setting an id later does
  // not change it.
  uint64_t hash() const { return hashCatch_; }
  // NO for null; otherwise isEqualToEntry.
  bool isEqual(const QVEntryBase* other) const { return other && isEqualToEntry(*other); }
  // The same object, or equal item ids and equal object ids (and so equal
  // hashes, unless an id was set after the hash was made).
  bool isEqualToEntry(const QVEntryBase& other) const;
  bool isExactlyEqualToEntry(const QVEntryBase& other) const { return this == &other; }

  uint64_t sequence() const { return propertyUInt64ValueWithName("sequence"); }
  uint64_t createdTime() const { return propertyUInt64ValueWithName("created_time"); }
  uint64_t updatedTime() const { return propertyUInt64ValueWithName("updated_time"); }

  // ---- Property reads of this item (or of another core object itself) ----
  bool propertyBoolValueWithName(const std::string& name) const;
  std::string propertyStringValueWithName(const std::string& name) const;
  uint64_t propertyUInt64ValueWithName(const std::string& name) const;
  // -1 without a core or with an empty name.
  int propertyIntValueWithName(const std::string& name) const;
  std::optional<std::vector<std::string>> propertyStringArrayValueWithName(const std::string& name) const;
  bool propertyBoolValueWithName(const std::string& name, const std::string& objectId) const;
  std::string propertyStringValueWithName(const std::string& name, const std::string& objectId) const;
  uint64_t propertyUInt64ValueWithName(const std::string& name, const std::string& objectId) const;
  int propertyIntValueWithName(const std::string& name, const std::string& objectId) const;
  std::optional<std::vector<std::string>> propertyStringArrayValueWithName(const std::string& name,
                                                                           const std::string& objectId) const;

  // ---- Requests ----
  // A request of type on this entity's object (naming its item when asked)
  // under a new id.
  QVISDKRequest entityRequest(const std::string& type, bool withItem) const;
  // A command under the request's id (a new one when it has none), ended by
  // its first final answer (see QVCommandSender); it holds the entity while
  // open. The immediate answer as parsed, null when the core gave no text.
  QVISDKResponsePtr sendCommandRequest(QVISDKRequest request, Completion completion);
  // Pending answers go to progress (when given) with their "data".
  QVISDKResponsePtr sendCommandRequestWithData(QVISDKRequest request, DataCompletion completion,
                                               std::function<void(const QVISDKResponseData& data)> progress = {});
  // Sends a command whose success names an entity by data "id": the
  // completion gets the entity resolve (a member of this entity's class
  // Owner) makes of it, or the error (500 for a success without an id, or
  // once this entity has gone).
  template <typename Owner, typename Entity>
  void sendForEntity(QVISDKRequest request,
                     std::function<void(const QVErrorOpt& error, const std::shared_ptr<Entity>& entity)> completion,
                     std::shared_ptr<Entity> (Owner::*resolve)(const std::string& id));
  // A subscription: the handler hears every success; a failure ends it.
  QVISDKResponsePtr sendRetrieveUpdateRequest(QVISDKRequest request, UpdatesHandler handler);
  // A subscription's immediate answer, read when called (once; later calls
  // return what the first read): its text parsed and given to the
  // subscription as sendRetrieveUpdateRequest gives it. Null without an answer.
  using ImmediateAnswer = std::function<QVISDKResponsePtr()>;
  // sendRetrieveUpdateRequest for an answer too large to parse in the task
  // that asked: sends at once, the caller reads the answer in a later task.
  // Later answers reach the handler meanwhile, as answers that come while the
  // core's call still runs do.
  ImmediateAnswer sendRetrieveUpdateRequestReadLater(QVISDKRequest request, UpdatesHandler handler);
  // For a subscription that the core must confirm at once: none when its
  // immediate answer did; otherwise the answer's error (500 without one), and
  // the subscription is ended.
  QVErrorOpt refusedSubscription(const std::string& requestId, const QVISDKResponsePtr& immediate);
  // A read of a list of this entity's object that the core answers at once:
  // the immediate answer (null without one). The core records a read with the
  // subscribe flag as a subscription too; this one is ended at once.
  QVISDKResponsePtr sendListReadRequest(QVISDKRequest request);
  // The local path of a resource of this item ("RETRIEVE_PROPERTY" of name),
  // with progress reports when a progress handler is given. Nothing for an
  // empty name.
  void fetchResourcePathWithName(const std::string& name, ProgressHandler progress, PathCompletion completion);
  void fetchResourcePathWithName(const std::string& name, const std::string& objectId, ProgressHandler progress,
                                 PathCompletion completion);
  void addRetrieveUpdateWithRequestId(const std::string& requestId);
  // Drops the subscription's handler and id, and ends it in the core while a
  // user is signed in.
  void cancleRetrieveUpdateWithRequestId(const std::string& requestId);
  void addCommandRequestUpdateWithRequestId(const std::string& requestId);
  void cancelCommandRequestUpdateWithRequestId(const std::string& requestId);

  // ---- Item queries ----
  int getObjectType();
  std::shared_ptr<QVFlow> getFlow();
  // The flow of the item (of this entity's object for an empty object id).
  std::shared_ptr<QVFlow> getFlowWithItemID(const std::string& itemId, const std::string& objectId) const;
  static std::string getFeedItemIdWithSequence(uint64_t sequence);

  // ---- Caches ----
  bool enableCatch() const { return enableCatch_; }
  void setEnableCatch(bool enable) { enableCatch_ = enable; }
  std::map<std::string, Json::Value>& localCache() { return localCache_; }
  void setLocalCache(std::map<std::string, Json::Value> cache) { localCache_ = std::move(cache); }
  std::map<std::string, Json::Value>& localConstCache() { return localConstCache_; }
  void setLocalConstCache(std::map<std::string, Json::Value> cache) { localConstCache_ = std::move(cache); }
  // Forgets the memoised values that may change.
  virtual void cleanLocalCache() { localCache_.clear(); }
  const std::shared_ptr<QVFlow>& catchedFlow() const { return catchedFlow_; }
  void setCatchedFlow(std::shared_ptr<QVFlow> flow) { catchedFlow_ = std::move(flow); }
  const QVErrorOpt& catchedError() const { return catchedError_; }
  void setCatchedError(QVErrorOpt error) { catchedError_ = std::move(error); }
  const std::vector<std::string>& needCancleRetrieveRequestIds() const { return needCancleRetrieveRequestIds_; }
  const std::vector<std::string>& needCancleCommandRequestIds() const { return needCancleCommandRequestIds_; }

  // ---- List synchronisers ----
  // First form: applies the items of data[key] to the list and map (an
  // UPDATE of an unknown id adds the entity but reports it updated), then
  // tells the listener (this entity as sender) or each listener of a map
  // (its key as sender). Nothing at all with an error.
  template <typename Entity, typename Selectors, typename Listeners>
  void handleRetrieveUpdateWithData(const QVISDKResponseData& data, const std::string& key, QVEntityList<Entity>& dataArray,
                                    QVEntityMap<Entity>& dataMap, const Selectors& selectors, const Listeners& delegate,
                                    const QVCreateObject<Entity>& createObjectBlock, const QVErrorOpt& error) {
    if (error) return;
    notifyListChanges(updateList(data, key, dataArray, dataMap, createObjectBlock,
                                 static_cast<const QVListCallbacks<Entity>*>(nullptr)),
                      selectors, delegate);
  }
  // Second form: an UPDATE of an unknown id creates nothing, an ADD of an
  // entity equal to one listed is not listed again, and the callbacks run.
  template <typename Entity, typename Selectors, typename Listeners>
  void handleRetrieveUpdateWithData(const QVISDKResponseData& data, const std::string& key, QVEntityList<Entity>& dataArray,
                                    QVEntityMap<Entity>& dataMap, const Selectors& selectors, const Listeners& delegate,
                                    const QVCreateObject<Entity>& createObjectBlock,
                                    const QVListCallbacks<Entity>& callbacks, const QVErrorOpt& error) {
    if (error) return;
    notifyListChanges(updateList(data, key, dataArray, dataMap, createObjectBlock, &callbacks), selectors, delegate);
  }
  // The first full answer, without notifications: the map gains the ids it
  // lacks, the list the entities it holds none equal to. Either may be null.
  template <typename Entity>
  static void handleRetrieveResponseWithData(const QVISDKResponseData& data, const std::string& key,
                                             QVEntityList<Entity>* dataArray, QVEntityMap<Entity>* dataMap,
                                             const QVCreateObject<Entity>& createObjectBlock);

  // Step by step: what the items change (the synchronisers without telling).
  template <typename Entity>
  static QVListChanges<Entity> updateList(const QVISDKResponseData& data, const std::string& key,
                                          QVEntityList<Entity>& dataArray, QVEntityMap<Entity>& dataMap,
                                          const QVCreateObject<Entity>& createObjectBlock,
                                          const QVListCallbacks<Entity>* callbacks);
  // One listener, told with this entity (of class Sender) as sender.
  template <typename Listener, typename Sender, typename Entity>
  void notifyListChanges(const QVListChanges<Entity>& changes, const QVListSelectors<Listener, Sender, Entity>& selectors,
                         Listener* listener) {
    static_assert(std::is_base_of_v<QVEntryBase, Sender>, "the sender of one listener is the entity itself");
    if (listener) tell(*listener, static_cast<Sender&>(*this), selectors, changes);
  }
  // Each listener of the map with its key as sender, in the map's order; a key
  // that goes or leaves the map while earlier ones are told is skipped.
  template <typename Listener, typename Key, typename Entity>
  static void notifyListChanges(const QVListChanges<Entity>& changes,
                                const QVListSelectors<Listener, Key, Entity>& selectors,
                                const QVDelegateMap<Key, Listener>& listeners) {
    for (const std::weak_ptr<Key>& weak : listeners.keys()) {
      const std::shared_ptr<Key> key = weak.lock();
      const std::shared_ptr<Listener> listener = key ? listeners.listener(key) : nullptr;
      if (listener) tell(*listener, *key, selectors, changes);
    }
  }

 private:
  template <typename Listener, typename Sender, typename Entity>
  static void tell(Listener& listener, Sender& sender, const QVListSelectors<Listener, Sender, Entity>& selectors,
                   const QVListChanges<Entity>& changes) {
    if (selectors.added && !changes.added.empty()) (listener.*selectors.added)(sender, changes.added);
    if (selectors.updated && !changes.updated.empty()) (listener.*selectors.updated)(sender, changes.updated);
    if (selectors.deleted && !changes.deleted.empty()) (listener.*selectors.deleted)(sender, changes.deleted);
  }
  // The hashes of a list's entities, so that asking whether it holds an
  // entity equal to another takes no pass over it for most entities.
  template <typename Entity>
  class ListIndex {
   public:
    explicit ListIndex(const QVEntityList<Entity>& list) : list_(list) {
      for (const auto& held : list) hashes_.insert(held->hash());
    }
    bool holdsEqual(const Entity& entity) const {
      return hashes_.count(entity.hash()) != 0 &&
             std::any_of(list_.begin(), list_.end(), [&](const auto& held) { return held->isEqualToEntry(entity); });
    }
    void added(const Entity& entity) { hashes_.insert(entity.hash()); }
    void removed(const Entity& entity) {
      const auto found = hashes_.find(entity.hash());
      if (found != hashes_.end()) hashes_.erase(found);
    }

   private:
    const QVEntityList<Entity>& list_;
    std::unordered_multiset<uint64_t> hashes_;
  };
  static uint64_t hashOf(const std::string& itemId, const std::string& objectId);
  // Sends the end of the subscription and forgets it.
  void endSubscription(QVModelWrapper* wrapper, const std::string& requestId);

  std::string uuid_;
  std::string objectId_;
  uint64_t hashCatch_;
  std::vector<std::string> needCancleRetrieveRequestIds_;
  // The object and item of each registered subscription of another core
  // object than this entity's, by request id: its end goes there.
  std::map<std::string, std::pair<std::string, std::string>> otherSubscriptionTargets_;
  std::vector<std::string> needCancleCommandRequestIds_;
  bool enableCatch_ = false;
  std::map<std::string, Json::Value> localCache_;
  std::map<std::string, Json::Value> localConstCache_;
  std::shared_ptr<QVFlow> catchedFlow_;
  QVErrorOpt catchedError_;
};

template <typename Entity>
QVListChanges<Entity> QVEntryBase::updateList(const QVISDKResponseData& data, const std::string& key,
                                              QVEntityList<Entity>& dataArray, QVEntityMap<Entity>& dataMap,
                                              const QVCreateObject<Entity>& createObjectBlock,
                                              const QVListCallbacks<Entity>* callbacks) {
  QVListChanges<Entity> changes;
  const std::optional<std::vector<QVISDKResponseData>> items = data.datasWithKey(key);
  if (!items) return changes;
  const auto create = [&](const std::string& id) {
    std::shared_ptr<Entity> made = createObjectBlock ? createObjectBlock(id) : nullptr;
    if (made) made->setEnableCatch(true);
    return made;
  };
  // Only the second form asks whether the list holds an equal entity.
  std::optional<ListIndex<Entity>> index;
  if (callbacks) index.emplace(dataArray);
  for (const QVISDKResponseData& item : *items) {
    const std::optional<std::string> id = item.stringValueWithKey("id");
    if (!id || id->empty()) continue;
    const auto found = dataMap.find(*id);
    std::shared_ptr<Entity> entity = found == dataMap.end() ? nullptr : found->second;
    switch (item.operationType()) {
      case QVISDKResponseData::kOperationUpdate: {
        if (!entity && !callbacks) {
          entity = create(*id);
          if (!entity) continue;
          dataMap[*id] = entity;
          dataArray.push_back(entity);
        }
        if (entity) {
          entity->cleanLocalCache();
          changes.updated.push_back(entity);
          if (callbacks && callbacks->update) callbacks->update(entity);
        }
        const std::optional<QVISDKResponseData> event = item.dataWithKey("event");
        if (callbacks && callbacks->event && event) callbacks->event(*event, entity);
        break;
      }
      case QVISDKResponseData::kOperationAdd:
        if (entity || !(entity = create(*id))) break;
        if (!index || !index->holdsEqual(*entity)) {
          dataMap[*id] = entity;
          dataArray.push_back(entity);
          if (index) index->added(*entity);
          changes.added.push_back(entity);
        }
        if (callbacks && callbacks->add) callbacks->add(entity);
        break;
      case QVISDKResponseData::kOperationDelete:
        if (!entity) break;
        dataMap.erase(found);
        dataArray.erase(std::remove_if(dataArray.begin(), dataArray.end(),
                                       [&](const auto& held) {
                                         if (!held->isEqualToEntry(*entity)) return false;
                                         if (index) index->removed(*held);
                                         return true;
                                       }),
                        dataArray.end());
        changes.deleted.push_back(entity);
        if (callbacks && callbacks->remove) callbacks->remove(entity);
        break;
      default:
        break;
    }
  }
  return changes;
}

template <typename Entity>
void QVEntryBase::handleRetrieveResponseWithData(const QVISDKResponseData& data, const std::string& key,
                                                 QVEntityList<Entity>* dataArray, QVEntityMap<Entity>* dataMap,
                                                 const QVCreateObject<Entity>& createObjectBlock) {
  const std::optional<std::vector<QVISDKResponseData>> items = data.datasWithKey(key);
  if (!items || !createObjectBlock) return;
  std::optional<ListIndex<Entity>> index;
  if (dataArray) index.emplace(*dataArray);
  for (const QVISDKResponseData& item : *items) {
    const std::optional<std::string> id = item.stringValueWithKey("id");
    if (!id || id->empty()) continue;
    const std::shared_ptr<Entity> entity = createObjectBlock(*id);
    if (!entity) continue;
    if (dataMap) dataMap->emplace(*id, entity);
    if (index && !index->holdsEqual(*entity)) {
      dataArray->push_back(entity);
      index->added(*entity);
    }
  }
}

template <typename Owner, typename Entity>
void QVEntryBase::sendForEntity(
    QVISDKRequest command, std::function<void(const QVErrorOpt& error, const std::shared_ptr<Entity>& entity)> completion,
    std::shared_ptr<Entity> (Owner::*resolve)(const std::string& id)) {
  const std::weak_ptr<Owner> weak = std::static_pointer_cast<Owner>(shared_from_this());
  sendCommandRequestWithData(std::move(command), [weak, resolve, completion = std::move(completion)](
                                                     const QVErrorOpt& error, const QVISDKResponsePtr& response) {
    if (!completion) return;
    if (error) return completion(error, nullptr);
    const std::shared_ptr<QVISDKResponseData> data = response ? response->data() : nullptr;
    const std::string id = data ? data->stringValueWithKey("id").value_or(std::string()) : std::string();
    const std::shared_ptr<Owner> self = weak.lock();
    // A success that names nothing is no success to the caller.
    if (id.empty() || !self) return completion(QVError::networkError(), nullptr);
    completion(std::nullopt, ((*self).*resolve)(id));
  });
}
