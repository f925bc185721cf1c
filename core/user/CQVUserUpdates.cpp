// Pushed changes of the signed-in user: the entry point and the merges of its
// small collections, the category order, app subscriptions and user events.
#include <functional>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/agent/CQVAgent.h"
#include "core/object/CQVObjectUtility.h"
#include "core/reflection/CProtoBase.h"
#include "core/user/CQVUser.h"
#include "core/user/IQVUserHost.h"
#include "core/user/UserListNames.h"
#include "core/useritems/CQVUserBoardCategory.h"
#include "core/useritems/CQVUserCallLog.h"
#include "core/useritems/CQVUserContact.h"
#include "core/useritems/CQVUserTag.h"

namespace {

// How one collection of the user takes a pushed list: walked in list order,
// each entry creates, updates or removes the item of its sequence.
template <class Map, class Entry>
struct CollectionMerge {
  using ItemPtr = typename Map::mapped_type;
  // Refers to the user's own map, so the merge changes the user in place.
  Map& items;
  // Turns a sequence into the map's key: unchanged through SameKey, or as decimal text for tags,
  // where 42 becomes "42".
  std::function<typename Map::key_type(uint64_t sequence)> key;
  // The entry the item takes; null skips the pushed entry.
  std::function<const Entry*(const Entry& pushed)> data;
  std::function<ItemPtr(const Entry&)> make;
  std::function<void(const ItemPtr&, const Entry&)> set;
  // Optional: entries left alone, indexes kept beside the map, a last
  // update of an item that goes.
  std::function<bool(const Entry&)> skip = nullptr;
  // Gets the entry as pushed, while make and set get the one that data chose.
  std::function<void(const ItemPtr&, const Entry&)> remember = nullptr;
  // Runs once the item has left the map, so an index is cleaned by the item and not by its key.
  std::function<void(const ItemPtr&)> forget = nullptr;
  // When on, an item that goes takes the entry's data first, so that subscribers are told of it in
  // its last state.
  bool set_before_delete = false;
};

// The operation follows from two facts, whether the user holds the item and whether the entry is
// deleted. With items 2 and 3 held, a push of 6, 2, 3 deleted and 7 deleted gives new 6, updated 2
// and deleted 3; entry 7 leaves no trace, as there is nothing to take away. The results are
// collected in update, and the caller notifies the subscribers from it.
template <class Map, class Entry>
void MergeCollection(CQVUser& user, const google::protobuf::RepeatedPtrField<Entry>& pushed,
                     CollectionMerge<Map, Entry>& merge,
                     CQVObjectUpdateItem<typename Map::mapped_type>& update, CQVUser::RemovalList* removals) {
  for (const Entry& entry : pushed) {
    if (merge.skip && merge.skip(entry)) continue;
    const Entry* data = merge.data(entry);
    if (!data) continue;
    auto known = merge.items.find(merge.key(entry.sequence()));
    // A null pointer stored under the key counts as absent, so a live entry then fills that place
    // with a new item.
    const bool present = known != merge.items.end() && known->second;
    if (present && entry.is_deleted()) {
      // Copied out of the map because the erase below ends the iterator and drops the map's own
      // reference.
      auto item = known->second;
      if (merge.set_before_delete) merge.set(item, *data);
      merge.items.erase(known);
      if (merge.forget) merge.forget(item);
      // The item stays in the user's item map for now: OnObjectUpdate takes it out after the
      // answers are posted. With a null list it stays there for good as far as this merge goes.
      if (removals) removals->push_back(item);
      update.deletedItems.push_back(item);
    } else if (present) {
      merge.set(known->second, *data);
      update.updatedItems.push_back(known->second);
    } else if (!entry.is_deleted()) {
      auto item = merge.make(*data);
      user.AddItemObject(item);
      merge.items[merge.key(entry.sequence())] = item;
      if (merge.remember) merge.remember(item, entry);
      update.newItems.push_back(item);
    }
  }
}

// Gives the item the entry from the user's current object, which already includes the push,
// instead of the pushed entry, which may carry just a few fields. If the lookup yields null, the
// entry is skipped. The list is captured by reference and must outlive the returned function, so
// use it within one update.
template <class Entry>
std::function<const Entry*(const Entry&)> MergedEntry(const google::protobuf::RepeatedPtrField<Entry>& current) {
  return [&current](const Entry& pushed) {
    return CProtoBase::GetObjectFromRepeatedObjects(current, pushed.sequence());
  };
}

uint64_t SameKey(uint64_t sequence) { return sequence; }

}  // namespace

// The order of steps matters. The current object is brought up to date first, because the
// collection merges read their entries from it. Each merge then adds its answers to one shared
// list and its deleted items to another. User events come after the collections, so subscribers of
// the user hear of a new category order when the categories already have it.
void CQVUser::OnObjectUpdate(const CacheObject& cache) {
  QV_SLOG_INFO("%s", "");
  UpdateCurrentObjectAfterPush(cache);
  const User& pushed = cache.user();
  QVJsonRequestMap user_subscribers;
  // Without a current host the map stays empty and the user events below have no one to reach.
  if (IQVUserHost* host = IQVUserHost::Current()) host->GetSubscribers(pushed.id(), user_subscribers);
  ResponseList responses;
  RemovalList removals;
  // Has to come before OnObjectUpdateBoards, which handles the same deletions for the boards
  // themselves.
  RemoveFlowsOfDeletedBoards(pushed);
  OnObjectUpdateGroup(pushed, responses, removals);
  OnObjectUpdateCategories(pushed, responses, removals);
  OnObjectUpdateBoards(pushed, responses, removals);
  OnObjectUpdateOrgPublicBoards(pushed, responses, removals);
  OnObjectUpdateMeets(pushed, responses, removals);
  OnObjectUpdateFavoritesAndMentionMes(pushed, responses);
  OnObjectUpdateAgents(cache, responses);
  OnObjectUpdateContacts(pushed, responses, removals);
  OnObjectUpdateTags(pushed, responses, removals);
  OnObjectUpdateCallLogs(pushed, responses, removals);
  // RefreshCategoryOrder also stores the new order, so it must run after the group and category
  // merges, and it is left out when the push names neither.
  if ((pushed.groups_size() > 0 || pushed.categories_size() > 0) && RefreshCategoryOrder()) {
    AddUserEvent(user_subscribers, "CATEGORY_ORDER_UPDATED", responses);
  }
  UpdateAppSubscriptions(pushed);
  // Tests that the field is present, not that its value changed.
  if (pushed.has_local_revision()) AddUserEvent(user_subscribers, "USER_LOCAL_UPDATED", responses);
  if (pushed.personal_rooms_size() > 0) {
    const std::string& room = pushed.personal_rooms(0).board().id();
    // The remembered id keeps a repeated push of the same room silent. Only the first room of the
    // push is looked at.
    if (room != m_PersonalRoomBoardId) {
      m_PersonalRoomBoardId = room;
      AddUserEvent(user_subscribers, "USER_PERSONAL_MEET_ROOM_UPDATED", responses);
    }
  }
  // Answers go out before the removals, so a deleted item can still be found by its id while they
  // are posted.
  PostResponses(responses);
  for (const QVItemObjectPtr& item : removals) RemoveItemObject(item);
  // A push comes over a working connection.
  ResumeUnreadBadgeClears();
}

void CQVUser::OnObjectUpdateCategories(const User& pushed, ResponseList& responses, RemovalList& removals) {
  CategoryUpdate update;
  CollectionMerge<decltype(m_Categories), UserBoardCategory> merge{
      m_Categories, SameKey, MergedEntry(GetCacheObject().user().categories()),
      [this](const UserBoardCategory& entry) {
        return std::make_shared<CQVUserBoardCategory>(weak_from_this(), entry);
      },
      [](const CQVUserBoardCategoryPtr& item, const UserBoardCategory& entry) { item->SetUserBoardCategory(entry); }};
  MergeCollection(*this, pushed.categories(), merge, update, &removals);
  CQVObjectUtility::NotifyObjectUpdate(GetUserId(), qvuser::kCategoriesList, update,
                                       m_ListSubscribers.Of(qvuser::kCategoriesList), responses);
}

void CQVUser::OnObjectUpdateContacts(const User& pushed, ResponseList& responses, RemovalList& removals) {
  CQVObjectUpdateItem<CQVUserContactPtr> update;
  CollectionMerge<decltype(m_Contacts), UserContact> merge{
      m_Contacts, SameKey, MergedEntry(GetCacheObject().user().contacts()),
      [this](const UserContact& entry) { return std::make_shared<CQVUserContact>(weak_from_this(), entry); },
      [](const CQVUserContactPtr& item, const UserContact& entry) { item->SetUserContact(entry); }};
  // Contacts without an e-mail are left out of the index, so they cannot collide under an empty
  // key.
  merge.remember = [this](const CQVUserContactPtr& item, const UserContact& entry) {
    if (!entry.user().email().empty()) m_ContactsByEmail.emplace(entry.user().email(), item);
  };
  // A deletion may carry no e-mail: the index entry goes by the item itself.
  merge.forget = [this](const CQVUserContactPtr& item) {
    // Compares item pointers over the whole index, so it works without knowing which address the
    // contact was filed under.
    std::erase_if(m_ContactsByEmail, [&item](const auto& indexed) { return indexed.second == item; });
  };
  MergeCollection(*this, pushed.contacts(), merge, update, &removals);
  CQVObjectUtility::NotifyObjectUpdate(GetUserId(), qvuser::kContactsList, update,
                                       m_ListSubscribers.Of(qvuser::kContactsList), responses);
}

void CQVUser::OnObjectUpdateTags(const User& pushed, ResponseList& responses, RemovalList& removals) {
  // Until the list was first built, it is read from the current object.
  if (!m_bTagsLoaded) return;
  CQVObjectUpdateItem<CQVUserTagPtr> update;
  // Unlike the other collections, tags are keyed by text and take the pushed entry itself, without
  // a lookup in the current object.
  CollectionMerge<decltype(m_Tags), UserTag> merge{
      m_Tags, [](uint64_t sequence) { return std::to_string(sequence); },
      [](const UserTag& entry) { return &entry; },
      [](const UserTag& entry) { return std::make_shared<CQVUserTag>(entry); },
      [](const CQVUserTagPtr& item, const UserTag& entry) { item->SetUserTag(entry); }};
  merge.set_before_delete = true;
  MergeCollection(*this, pushed.tags(), merge, update, &removals);
  CQVObjectUtility::NotifyObjectUpdate(GetUserId(), qvuser::kTagsList, update,
                                       m_ListSubscribers.Of(qvuser::kTagsList), responses);
}

void CQVUser::OnObjectUpdateCallLogs(const User& pushed, ResponseList& responses, RemovalList& removals) {
  // As with tags, a push before the first read makes no items; the entry waits in the current
  // object, from which the list is built later.
  if (!m_bCallLogsLoaded) return;
  CQVObjectUpdateItem<CQVUserCallLogPtr> update;
  CollectionMerge<decltype(m_CallLogs), UserCallLog> merge{
      m_CallLogs, SameKey, MergedEntry(GetCacheObject().user().call_logs()),
      [this](const UserCallLog& entry) { return std::make_shared<CQVUserCallLog>(weak_from_this(), entry); },
      [](const CQVUserCallLogPtr& item, const UserCallLog& entry) { item->SetUserCallLog(entry); }};
  merge.set_before_delete = true;
  MergeCollection(*this, pushed.call_logs(), merge, update, &removals);
  CQVObjectUtility::NotifyObjectUpdate(GetUserId(), qvuser::kCallLogsList, update,
                                       m_ListSubscribers.Of(qvuser::kCallLogsList), responses);
}

// Agents change in two ways: by their own pushed entries, and by the presence of their user, which
// arrives among the contacts of the same cache object. Both end in one notification.
void CQVUser::OnObjectUpdateAgents(const CacheObject& cache, ResponseList& responses) {
  // Until the list was first built, it is read from the current object.
  if (!m_bAgentsLoaded) return;
  CQVObjectUpdateItem<std::shared_ptr<CQVAgent>> update;
  const auto& current = GetCacheObject().user().agents();
  CollectionMerge<decltype(m_Agents), UserAgent> merge{
      m_Agents, SameKey,
      [&current](const UserAgent& pushed) {
        // A merged entry is used when there is one. If it is missing, a deletion falls back to the
        // pushed entry so that the held agent still goes, while a live entry gives null and is
        // skipped.
        const UserAgent* merged = CProtoBase::GetObjectFromRepeatedObjects(current, pushed.sequence());
        return merged || !pushed.is_deleted() ? merged : &pushed;
      },
      [](const UserAgent& entry) { return std::make_shared<CQVAgent>(entry); },
      [](const std::shared_ptr<CQVAgent>& item, const UserAgent& entry) { item->SetUserAgent(entry); }};
  // Cloud agents and entries without a sequence do not become items of this list.
  merge.skip = [](const UserAgent& entry) {
    return entry.sequence() == 0 || entry.agent().os_type() == OS_TYPE_CLOUD;
  };
  // A deleted agent stays reachable by its item id.
  MergeCollection(*this, cache.user().agents(), merge, update, nullptr);
  // Presence of an agent's user refreshes the agent.
  for (const User& contact : cache.contacts().contacts()) {
    for (const auto& [sequence, agent] : m_Agents) {
      const auto* record = agent ? static_cast<const UserAgent*>(agent->GetRecord()) : nullptr;
      if (!record || record->agent().id() != contact.id()) continue;
      // The contact only tells which agent to refresh; the data comes from the agent's entry in
      // the current object.
      if (const UserAgent* merged = CProtoBase::GetObjectFromRepeatedObjects(current, agent->GetSequence())) {
        agent->SetUserAgent(*merged);
        update.updatedItems.push_back(agent);
      }
    }
  }
  CQVObjectUtility::NotifyObjectUpdate(GetUserId(), qvuser::kAgentsList, update,
                                       m_ListSubscribers.Of(qvuser::kAgentsList), responses);
}

bool CQVUser::RefreshCategoryOrder() {
  std::vector<IBoardCategoryPtr> order;
  GetOrderedCategories(order);
  // This form of std::equal also compares lengths, so an added or removed category counts as a
  // change, just as going from 2, 3 to 3, 2 does.
  const bool same = std::equal(order.begin(), order.end(), m_BoardCategories.begin(), m_BoardCategories.end(),
                               [](const IBoardCategoryPtr& a, const IBoardCategoryPtr& b) {
                                 return a->GetId() == b->GetId();
                               });
  if (same) return false;
  m_BoardCategories = std::move(order);
  return true;
}

void CQVUser::UpdateAppSubscriptions(const User& pushed) {
  if (pushed.app_subscriptions_size() == 0) return;
  // The set has to be initialised before the pushed entries are applied, so that a deletion finds
  // the subscription it ends.
  InitAppSubscriptions();
  for (const GroupIntegration& entry : pushed.app_subscriptions()) {
    if (entry.sequence() == 0) continue;
    if (entry.is_deleted()) {
      // Erasing an unknown sequence or inserting a known one changes nothing, so the same push can
      // be applied twice.
      m_AppSubscriptions.erase(entry.sequence());
    } else {
      m_AppSubscriptions.insert(entry.sequence());
    }
  }
}

// Builds the answers for a single event without an object, so several calls reach a subscriber as
// separate answers in the order of the calls.
void CQVUser::AddUserEvent(const QVJsonRequestMap& subscribers, const std::string& name, ResponseList& responses) {
  CQVObjectUtility::EventList events;
  CQVObjectUtility::AddObjectEvent(name, nullptr, events);
  CQVObjectUtility::BuildEventResponses(subscribers, events, responses);
}
