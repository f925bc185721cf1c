// The organisation's lists and the merge of a pushed update of its group into
// its item objects, with the list changes and events that follow.
#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/group/CQVGroup.h"
#include "core/group/CQVGroupBoard.h"
#include "core/group/CQVGroupUnit.h"
#include "core/group/CQVGroupUser.h"
#include "core/group/IQVGroupLookup.h"
#include "core/interfaces/IQVObjectHost.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/CQVObjectUpdateItem.h"
#include "core/object/CQVObjectUtility.h"
#include "core/reflection/CProtoBase.h"
#include "core/request/QVReply.h"
#include "core/user/IQVSignedInUser.h"
#include "core/useritems/CQVUserBoard.h"
#include "core/useritems/CQVUserGroup.h"

namespace {

// These names do three jobs that must agree: they pick the row in the list table, label the
// answered ids, and key m_ListSubscribers when an update is reported. A name changed in one place
// only would cut subscribers off from their changes.
constexpr char kUsersList[] = "group_users";
constexpr char kBotUsersList[] = "group_bot_users";
constexpr char kUnitsList[] = "org_units";
constexpr char kBoardsList[] = "boards";
constexpr char kPublicBoardsList[] = "org_public_boards";
constexpr char kPublicTeamsList[] = "org_public_teams";

// Ids come out in the map's own iteration order. Each item is dereferenced unchecked, so the maps
// must never hold a null pointer.
template <class Map>
std::list<std::string> Ids(const Map& items) {
  std::list<std::string> ids;
  for (const auto& [sequence, item] : items) ids.push_back(item->GetId());
  return ids;
}

// The SUBSCRIBE_GROUP subscribers of the group id.
QVJsonRequestMap EventSubscribers(const std::string& group_id) {
  // Without a current host the map stays empty.
  QVJsonRequestMap subscribers;
  if (IQVObjectHost* manager = IQVObjectHost::Current()) {
    manager->GetGroupSubscribers(group_id, subscribers);
  }
  return subscribers;
}

// Wraps a single event into responses appended to the caller's list. Nothing is sent here: the
// caller posts the list with PostAll. Null properties mean an event that carries none.
void AddEvent(const char* name, const CQVObjectUtility::PropertyMap* properties, const QVJsonRequestMap& subscribers,
              CQVObjectUtility::ResponseList& responses) {
  CQVObjectUtility::EventList events;
  CQVObjectUtility::AddObjectEvent(name, properties, events);
  CQVObjectUtility::BuildEventResponses(subscribers, events, responses);
}

}  // namespace

// ---- Lists ----

long CQVGroup::HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                               JsonValuePtr& response) {
  QVReply reply(request, response, QVCoreServices::Poster());
  return HandleRetrieveListRow(params, reply);
}

long CQVGroup::HandleRetrieveListRow(const JsonRequestParameters& params, QVReply& reply) {
  // Built on the first call and shared by all groups, so the rows hold member function pointers
  // and Dispatch is given the object. The units row leaves its second column empty, and its
  // handler only warns about a wish to subscribe. The other rows repeat their name there, the key
  // under which the update methods look up subscribers.
  static const QVListTable<CQVGroup> table({
      {kUsersList, kUsersList, &CQVGroup::HandleUsersList},
      {kBotUsersList, kBotUsersList, &CQVGroup::HandleBotUsersList},
      {kUnitsList, "", &CQVGroup::HandleUnitsList},
      {kBoardsList, kBoardsList, &CQVGroup::HandleBoardsList},
      {kPublicBoardsList, kPublicBoardsList, &CQVGroup::HandlePublicBoardsList},
      {kPublicTeamsList, kPublicTeamsList, &CQVGroup::HandlePublicTeamsList},
  });
  return table.Dispatch(*this, m_ListSubscribers, params, reply);
}

long CQVGroup::HandleUsersList(const JsonRequestParameters&, QVReply& reply) {
  InitGroupUsers();
  return reply.AnswerIds(kUsersList, Ids(m_Members));
}

long CQVGroup::HandleBotUsersList(const JsonRequestParameters&, QVReply& reply) {
  InitGroupBotUsers();
  return reply.AnswerIds(kBotUsersList, Ids(m_BotUsers));
}

long CQVGroup::HandleUnitsList(const JsonRequestParameters& params, QVReply& reply) {
  // The warning does not stop the request: the ids are still answered once, but later unit changes
  // are not reported to a list subscriber.
  if (qvkit::WantsSubscription(params)) QV_LOG_WARN("retrieve org units dosen't support subscribe operation");
  InitGroupUnits();
  std::list<std::string> ids;
  // Walks the record instead of a map of objects, so the ids keep the record's order. Deleted
  // units and units for which no object is found are left out.
  for (const GroupUnit& unit : GetGroupRecord().units()) {
    if (unit.is_deleted()) continue;
    if (CQVGroupUnitPtr object = GetGroupUnit(unit.sequence())) ids.push_back(object->GetId());
  }
  return reply.AnswerIds(kUnitsList, ids);
}

long CQVGroup::HandleBoardsList(const JsonRequestParameters&, QVReply& reply) {
  InitIntegrationBoards();
  return reply.AnswerIds(kBoardsList, Ids(m_Boards));
}

long CQVGroup::HandlePublicBoardsList(const JsonRequestParameters&, QVReply& reply) {
  InitOrgPublicBoards();
  std::list<std::string> ids;
  // m_Boards holds integration boards and public boards together, under board sequences, so the
  // public ones have to be picked out by IsGroupBoard.
  for (const auto& [sequence, entry] : m_Boards) {
    if (entry->IsGroupBoard()) ids.push_back(entry->GetId());
  }
  return reply.AnswerIds(kPublicBoardsList, ids);
}

// Returns a copy of the shared pointers, so the caller can walk it while m_Boards gains or loses
// entries.
std::vector<CQVUserBoardPtr> CQVGroup::GetGroupBoards() {
  InitOrgPublicBoards();
  std::vector<CQVUserBoardPtr> boards;
  for (const auto& [sequence, entry] : m_Boards) boards.push_back(entry);
  return boards;
}

// For a change set that the caller has built itself. It only appends to responses, which the
// caller still has to post.
void CQVGroup::ReportPublicBoardChanges(const CQVObjectUpdateItem<CQVUserBoardPtr>& change, ResponseList& responses) {
  CQVObjectUtility::NotifyObjectUpdate(m_strId, kPublicBoardsList, change, m_ListSubscribers.Of(kPublicBoardsList),
                                       responses);
}

long CQVGroup::HandlePublicTeamsList(const JsonRequestParameters&, QVReply& reply) {
  InitOrgPublicTeams();
  return reply.AnswerIds(kPublicTeamsList, Ids(m_PublicTeams));
}

// ---- Updates ----

void CQVGroup::OnGroupSubscribed(const std::string& group_id) {
  ResponseList responses;
  AddEvent("GROUP_SUBSCRIBED", nullptr, EventSubscribers(group_id), responses);
  QVCoreServices::PostAll(responses);
}

// The update must already be merged into the cached Group when this runs: the steps below take
// from the push which items changed, look each one up in GetGroupRecord() by sequence, and skip
// those they do not find there.
void CQVGroup::OnObjectUpdate(const CacheObject& object) {
  const Group& update = object.group();
  // Read once, so that all the events of this update go to the same subscribers.
  const QVJsonRequestMap events = EventSubscribers(m_strId);
  ResponseList responses;
  OnObjectUpdateGroupUsers(update, events, responses);
  OnObjectUpdateBotUsers(update, responses);
  if (IsOrganization()) {
    // Any pushed unit may add, rename or remove a name, so the whole set counts as not built
    // instead of being patched.
    if (update.units_size() > 0) m_bUnitNamesBuilt = false;
    // Integration boards must come before group boards, since both steps share m_Boards. When one
    // push brings a new board and its integration, this step stores the integration entry and the
    // next one finds it there. In the other order the next step would find no entry and store the
    // board as a public one.
    OnObjectUpdateIntegrationBoards(update, responses);
    OnObjectUpdateGroupBoards(update, events, responses);
    OnObjectUpdateOrgPublicTeams(update, responses);
  }
  // The name is compared with the remembered one, so a push that merely repeats it raises no
  // event. Tags have no such comparison: any pushed tag raises the event.
  if (update.has_name() && update.name() != m_strName) {
    m_strName = update.name();
    AddEvent("GROUP_UPDATED", nullptr, events, responses);
  }
  if (update.tags_size() > 0) AddEvent("GROUP_UPDATED", nullptr, events, responses);
  NotifyPublicTeamOfOrganization(update, responses);
  // Posted only after every step has changed its maps, so no response goes out while the group is
  // half updated.
  QVCoreServices::PostAll(responses);
  if (std::shared_ptr<IQVSignedInUser> user = IQVSignedInUser::Current()) user->NotifyUserGroupUpdated(m_strId);
}

// Runs on the team whose group was pushed, but changes and reports the organisation's list: the
// id, the map and the subscribers are all the organisation's. m_TeamIndex leads from the team's
// group id to its sequence in m_PublicTeams, and a sequence of 0 counts as no entry. The
// organisation itself returns at once.
void CQVGroup::NotifyPublicTeamOfOrganization(const Group& update, ResponseList& responses) {
  CQVGroupPtr organization = IQVGroupLookup::OrgGroup();
  if (!organization || organization.get() == this) return;
  auto indexed = organization->m_TeamIndex.find(m_strId);
  if (indexed == organization->m_TeamIndex.end() || indexed->second == 0) return;
  auto team = organization->m_PublicTeams.find(indexed->second);
  if (team == organization->m_PublicTeams.end()) return;
  CQVObjectUpdateItem<CQVUserGroupPtr> change;
  if (update.is_deleted()) {
    // The shared pointer is copied before DropPublicTeam, because the iterator must not be used
    // once the entry is gone.
    change.deletedItems.push_back(team->second);
    organization->DropPublicTeam(indexed->second);
  } else {
    change.updatedItems.push_back(team->second);
  }
  CQVObjectUtility::NotifyObjectUpdate(organization->m_strId, kPublicTeamsList, change,
                                       organization->m_ListSubscribers.Of(kPublicTeamsList), responses);
}

void CQVGroup::OnObjectUpdateGroupUsers(const Group& update, const QVJsonRequestMap& events,
                                        ResponseList& responses) {
  const Group& group = GetGroupRecord();
  CQVObjectUpdateItem<CQVGroupUserPtr> change;
  bool owner_changed = false;
  for (const GroupUser& pushed : update.members()) {
    // The push may carry only the changed fields, so objects are filled from the merged record,
    // while the push itself tells whether the member was deleted.
    const GroupUser* cached = CProtoBase::GetObjectFromRepeatedObjects(group.members(), pushed.sequence());
    if (!cached) continue;
    auto existing = m_Members.find(pushed.sequence());
    if (existing != m_Members.end()) {
      // Done before the deletion is looked at, so that a member reported as deleted also shows its
      // latest record.
      existing->second->SetGroupUser(*cached);
      if (pushed.is_deleted()) {
        // The change list takes its own reference first and the erase comes last, because the
        // lines between still reach the member through the iterator.
        change.deletedItems.push_back(existing->second);
        RemoveItemObject(existing->second);
        m_MemberIndex.Remove(pushed.sequence());
        m_Members.erase(existing);
      } else {
        // Put again on every update, since the user id or e-mail under which the member is found
        // may have changed.
        m_MemberIndex.Put(pushed.sequence(), cached->user().id(), cached->user().email());
        change.updatedItems.push_back(existing->second);
      }
    } else if (pushed.is_deleted()) {
      continue;
    } else {
      auto member = std::make_shared<CQVGroupUser>(weak_from_this(), *cached);
      m_Members[pushed.sequence()] = member;
      m_MemberIndex.Put(pushed.sequence(), cached->user().id(), cached->user().email());
      AddItemObject(member);
      change.newItems.push_back(member);
    }
    // Compared with the remembered owner id, so a push that repeats the current owner raises
    // nothing. The flag defers the event until after the loop: it is added once, behind the change
    // of the member list.
    if (pushed.type() == GROUP_OWNER_ACCESS && pushed.user().id() != m_strOwnerUserId) {
      m_strOwnerUserId = pushed.user().id();
      owner_changed = true;
    }
  }
  CQVObjectUtility::NotifyObjectUpdate(m_strId, kUsersList, change, m_ListSubscribers.Of(kUsersList), responses);
  if (owner_changed) AddEvent("GROUP_OWNER_CHANGED", nullptr, events, responses);
}

// Bot users are keyed by the sequence of their integration, not by a member sequence, and have a
// map of their own. The flow is that of the members, without the index and the owner check.
void CQVGroup::OnObjectUpdateBotUsers(const Group& update, ResponseList& responses) {
  const Group& group = GetGroupRecord();
  CQVObjectUpdateItem<CQVGroupUserPtr> change;
  for (const GroupIntegration& pushed : update.integrations()) {
    const GroupIntegration* cached =
        CProtoBase::GetObjectFromRepeatedObjects(group.integrations(), pushed.sequence());
    // An integration without a user has no bot. One that links a board is handled by
    // OnObjectUpdateIntegrationBoards from the same pushed list.
    if (!cached || !cached->has_user()) continue;
    const bool deleted = pushed.is_deleted() || pushed.user().is_deleted();
    auto existing = m_BotUsers.find(pushed.sequence());
    if (existing != m_BotUsers.end()) {
      if (deleted) {
        change.deletedItems.push_back(existing->second);
        RemoveItemObject(existing->second);
        m_BotUsers.erase(existing);
      } else {
        // The object is not re-pointed as a member is: unless it keeps its own copy, CQVGroupUser
        // looks up its integration's user by key on each read and so sees the merged data.
        change.updatedItems.push_back(existing->second);
      }
    } else if (!deleted) {
      // Passing the integration, not its user, selects the constructor that marks the object as a
      // bot user.
      auto bot = std::make_shared<CQVGroupUser>(weak_from_this(), *cached);
      m_BotUsers[pushed.sequence()] = bot;
      AddItemObject(bot);
      change.newItems.push_back(bot);
    }
  }
  CQVObjectUtility::NotifyObjectUpdate(m_strId, kBotUsersList, change, m_ListSubscribers.Of(kBotUsersList),
                                       responses);
}

void CQVGroup::OnObjectUpdateIntegrationBoards(const Group& update, ResponseList& responses) {
  const Group& group = GetGroupRecord();
  std::shared_ptr<IQVSignedInUser> user = IQVSignedInUser::Current();
  // Stays null when nobody is signed in or the user has no entry for this group. The visibility
  // rule below is then asked with a null record.
  CQVUserGroupPtr membership = user ? user->GetUserGroup(m_strId) : nullptr;
  const auto* membership_record = membership ? static_cast<const UserGroup*>(membership->GetRecord()) : nullptr;
  CQVObjectUpdateItem<CQVUserBoardPtr> change;
  for (const GroupIntegration& pushed : update.integrations()) {
    const GroupIntegration* cached =
        CProtoBase::GetObjectFromRepeatedObjects(group.integrations(), pushed.sequence());
    if (!cached || !cached->has_group() || !cached->has_board()) continue;
    // Entries are keyed by the board's sequence, not the integration's: integration 12 that links
    // board 7 is stored under 7. This is the key OnObjectUpdateGroupBoards uses too, which is how
    // it finds these entries.
    const uint64_t sequence = cached->board().sequence();
    if (sequence == 0) continue;
    const GroupBoard* board = CProtoBase::GetObjectFromRepeatedObjects(group.boards(), sequence);
    // Any one of the integration, its board reference or the group's own board being deleted is
    // enough. The test for a missing board also protects the dereference where a new entry is
    // made.
    const bool deleted = cached->is_deleted() || cached->board().is_deleted() || !board || board->is_deleted();
    // The same rule as the building of the entries: audience members and units.
    const bool visible = qvgroup::IsIntegrationVisible(*cached, membership_record);
    auto existing = m_Boards.find(sequence);
    if (visible && !deleted) {
      if (existing != m_Boards.end()) {
        // Only the integration state is refreshed and no change is recorded; updates of the board
        // itself are reported by OnObjectUpdateGroupBoards.
        SetIntegrationState(*existing->second, *cached);
        continue;
      }
      auto entry = std::make_shared<CQVUserBoard>(std::weak_ptr<IQVEntryBoard>(), *board);
      SetIntegrationState(*entry, *cached);
      StoreBoard(entry, sequence);
      change.newItems.push_back(entry);
    } else if (existing != m_Boards.end()) {
      change.deletedItems.push_back(existing->second);
      DropBoard(sequence);
    }
  }
  CQVObjectUtility::NotifyObjectUpdate(m_strId, kBoardsList, change, m_ListSubscribers.Of(kBoardsList), responses);
}

// Sorts each pushed board into one of three change sets: integration boards, public boards, and
// the user's own entries of public boards. Each set is reported to its own list at the end.
void CQVGroup::OnObjectUpdateGroupBoards(const Group& update, const QVJsonRequestMap& events,
                                         ResponseList& responses) {
  const Group& group = GetGroupRecord();
  std::shared_ptr<IQVSignedInUser> user = IQVSignedInUser::Current();
  CQVObjectUpdateItem<CQVUserBoardPtr> boards;
  CQVObjectUpdateItem<CQVUserBoardPtr> public_boards;
  // The user's own entries of public boards: their changes go to the user's
  // board list.
  CQVObjectUpdateItem<CQVUserBoardPtr> own_boards;
  for (const GroupBoard& pushed : update.boards()) {
    const GroupBoard* cached = CProtoBase::GetObjectFromRepeatedObjects(group.boards(), pushed.sequence());
    if (!cached) continue;
    auto existing = m_Boards.find(pushed.sequence());
    if (existing == m_Boards.end()) {
      // With no entry yet, only a live record that carries its board and is no app subscription
      // becomes a public board. A deletion of an unknown board therefore leaves no trace.
      if (cached->is_deleted() || !cached->has_board() || cached->board().is_app_subscription()) continue;
      auto entry = std::make_shared<CQVGroupBoard>(std::weak_ptr<IQVEntryBoard>(), *cached);
      StoreBoard(entry, cached->sequence());
      public_boards.newItems.push_back(entry);
      continue;
    }
    // A copy of the pointer, not a reference into the map: DropBoard removes the map's entry, and
    // the object is still reported afterwards.
    CQVUserBoardPtr entry = existing->second;
    // Integration boards are user boards made from the organisation's board
    // too; only the public boards are group boards.
    const bool is_public = entry->IsGroupBoard();
    // A deletion may come without its board: the entry knows the board id.
    const std::string board_id = cached->board().id().empty() ? entry->GetBoardId() : cached->board().id();
    // Must follow the reading of the board id above, since the new record may lack the board and
    // the entry is the fallback for the id.
    entry->SetGroupBoard(*cached);
    CQVUserBoardPtr own = user ? user->GetUserBoardByBoardId(board_id, true) : nullptr;
    if (own && own->IsFollow()) entry->SetFollow(true);
    if (cached->is_deleted()) {
      DropBoard(pushed.sequence());
      if (is_public) {
        if (own) {
          // The local pointer keeps the object alive after its removal, so it can still be listed
          // as deleted.
          user->RemoveUserBoard(own);
          own_boards.deletedItems.push_back(own);
        }
        public_boards.deletedItems.push_back(entry);
      } else {
        boards.deletedItems.push_back(entry);
      }
    } else if (is_public) {
      // An entry of which the user is the owner is not overwritten with the group's record and is
      // not reported here.
      if (own && !own->IsOwner()) {
        own->SetGroupBoard(*cached);
        own_boards.updatedItems.push_back(own);
      }
      public_boards.updatedItems.push_back(entry);
    } else {
      boards.updatedItems.push_back(entry);
      // Tests the push, not the merged record, which may still hold feeds from earlier updates.
      // Only integration boards get this event.
      if (pushed.has_board() && pushed.board().feeds_size() > 0) {
        const CQVObjectUtility::PropertyMap properties{{"group_board_id", CQVVariant(entry->GetId())},
                                                       {"last_feed_update", CQVVariant(true)}};
        AddEvent("GROUP_BOARD_UPDATE", &properties, events, responses);
      }
    }
  }
  // The user's own entries go through the user object, because they belong to its board list and
  // not to a list of this group.
  if (user) user->BuildUserBoardChanges(own_boards, responses);
  CQVObjectUtility::NotifyObjectUpdate(m_strId, kBoardsList, boards, m_ListSubscribers.Of(kBoardsList), responses);
  CQVObjectUtility::NotifyObjectUpdate(m_strId, kPublicBoardsList, public_boards,
                                       m_ListSubscribers.Of(kPublicBoardsList), responses);
}

void CQVGroup::OnObjectUpdateOrgPublicTeams(const Group& update, ResponseList& responses) {
  const Group& group = GetGroupRecord();
  CQVObjectUpdateItem<CQVUserGroupPtr> change;
  for (const UserGroup& pushed : update.teams()) {
    const UserGroup* cached = CProtoBase::GetObjectFromRepeatedObjects(group.teams(), pushed.sequence());
    if (!cached) continue;
    auto existing = m_PublicTeams.find(pushed.sequence());
    if (existing != m_PublicTeams.end()) {
      // Re-pointed before the deletion is looked at. Here the deletion is read from the merged
      // record, unlike for members, where the push decides.
      existing->second->SetUserGroup(*cached);
      if (cached->is_deleted()) {
        // Recorded before DropPublicTeam, after which the iterator must not be used.
        change.deletedItems.push_back(existing->second);
        DropPublicTeam(pushed.sequence());
      } else {
        change.updatedItems.push_back(existing->second);
      }
    } else if (!cached->is_deleted() && cached->group().has_id()) {
      change.newItems.push_back(MakePublicTeam(*cached));
    }
  }
  CQVObjectUtility::NotifyObjectUpdate(m_strId, kPublicTeamsList, change, m_ListSubscribers.Of(kPublicTeamsList),
                                       responses);
}
