// The signed-in user: the container over the user's cached CacheObject (its
// `user` is the User record). It turns the user's collections (boards,
// memberships, categories, contacts, tags, call logs ...) into item objects,
// answers the model layer's requests addressed to the user and keeps all of it
// current from the server's pushes.
//
// Always held by shared pointer (it hands weak pointers to itself to the
// resource manager and to its items). Main thread only; nothing is locked.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/CUIThreadTimer.h"
#include "base/QVContainerObject.h"
#include "base/QVListTable.h"
#include "net/CQVResourcesMgrDelegateBase.h"

class CacheObject;
class CQVAgent;
class CQVBoardResource;
class CQVInnerBoard;
class CQVPeriodicMeetHandler;
class CQVUserBoard;
class CQVUserBoardCategory;
class CQVUserCallLog;
class CQVUserContact;
class CQVUserGroup;
class CQVUserTag;
class IBoardCategory;

namespace quorvel::internal_sdk_core {
class CQVSDKCore;
}

using CQVUserBoardPtr = std::shared_ptr<CQVUserBoard>;
using CQVUserBoardCategoryPtr = std::shared_ptr<CQVUserBoardCategory>;
using CQVUserCallLogPtr = std::shared_ptr<CQVUserCallLog>;
using CQVUserContactPtr = std::shared_ptr<CQVUserContact>;
using CQVUserGroupPtr = std::shared_ptr<CQVUserGroup>;
using CQVUserTagPtr = std::shared_ptr<CQVUserTag>;

class CQVUser : public QVContainerObject,
                public CQVResourcesMgrDelegateBase,
                public std::enable_shared_from_this<CQVUser>,
                public quorvel::IUITimerSink {
 public:
  // The signed-in user over its cache holder; "core" is not owned and must
  // outlive the user.
  CQVUser(PBObjectPtr holder, quorvel::internal_sdk_core::CQVSDKCore* core);
  ~CQVUser() override;

  void OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag) override;
  long HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) override;
  long HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                       JsonValuePtr& response) override;
  CQVVariant GetProperty(const std::string& request_id, const std::string& object_id, const std::string& item_id,
                         const std::string& name, long& result) override;
  // The server object while no offline change waits; otherwise a copy with
  // every waiting change merged over it, oldest first.
  void UpdateCurrentObject() override;
  // User.revision of the current object.
  uint64_t GetRevision() override;
  PBObjectPtr& GetPBObject() override { return m_pPBObject; }
  void Reset() override {}
  // User.id of the current object: the id under which the object manager
  // finds the user.
  const std::string& GetObjectId() override;
  bool IsUser() override { return true; }


  void OnTimer(quorvel::CUIThreadTimer* timer) override;

  // Every read of the user's data goes through it: the current object, or an
  // empty one while there is none. Valid until the current object changes.
  const CacheObject& GetCacheObject() const;
  // User.id of the current object; empty when there is none.
  const std::string& GetUserId() const;

  // The category of that sequence (0 is the default category), or null.
  CQVUserBoardCategoryPtr GetUserBoardCategory(uint64_t sequence) const;
  // Appends, in sequence order, the user boards filed under the category that
  // are no meetings.
  void GetUserBoardsInCategory(IBoardCategory& category, std::vector<CQVUserBoardPtr>& boards) const;
  // Appends, in sequence order, the user boards shared with that group that
  // are no meetings.
  void GetUserGroupBoards(const std::string& group_id, std::vector<CQVUserBoardPtr>& boards) const;

 protected:
  // An object without holder and core, whose derived class supplies the
  // current object through SetServerObject.
  CQVUser();

  // Points the user at its server object (not owned; must outlive its use)
  // and recomputes the current object.
  void SetServerObject(const CacheObject* object);

 private:
  // The current view: m_pServerObject or m_MergedObject.
  const CacheObject* m_pCurrentObject = nullptr;
  PBObjectPtr m_pPBObject;
  // The holder's own object, as the server last sent it.
  const CacheObject* m_pServerObject = nullptr;
  std::unique_ptr<CacheObject> m_MergedObject;
  CQVUserBoardCategoryPtr m_pDefaultCategory;
  // Boards that are no meetings, active meets and organisation public boards.
  std::map<uint64_t, CQVUserBoardPtr> m_UserBoards;
  // Live boards, and user boards made on demand from a board id.
  std::map<uint64_t, CQVUserBoardPtr> m_MeetBoards;
  std::map<uint64_t, CQVUserContactPtr> m_Contacts;
  std::map<uint64_t, std::shared_ptr<CQVInnerBoard>> m_Favorites;
  std::map<uint64_t, std::shared_ptr<CQVInnerBoard>> m_MentionMes;
  std::map<uint64_t, std::shared_ptr<CQVAgent>> m_Agents;
  // Memberships (teams and the organisation) by UserGroup.sequence.
  std::map<uint64_t, CQVUserGroupPtr> m_Teams;
  std::map<uint64_t, std::string> m_TeamIdsBySequence;
  // Team board sequence -> group ids of its member teams.
  std::map<uint64_t, std::set<std::string>> m_BoardTeams;
  // Key 0 is the default category.
  std::map<uint64_t, CQVUserBoardCategoryPtr> m_Categories;
  std::map<uint64_t, std::shared_ptr<CQVBoardResource>> m_MeetRecordings;
  std::map<uint64_t, CQVUserCallLogPtr> m_CallLogs;
  // Group id -> the user boards shared with that membership, by sequence.
  std::unordered_map<std::string, std::map<uint64_t, CQVUserBoardPtr>> m_TeamBoards;
  // Board id -> UserBoard.sequence.
  std::unordered_map<std::string, uint64_t> m_BoardIdIndex;
  // By UserTag.sequence in decimal.
  std::unordered_map<std::string, CQVUserTagPtr> m_Tags;
  // Teams that rosters, contacts and board members refer to, by group id.
  std::unordered_map<std::string, CQVUserGroupPtr> m_ReferencedTeams;
  std::unordered_map<std::string, CQVUserContactPtr> m_ContactsByEmail;
  // Mention-me inner board id -> UserMentionMe.sequence.
  std::unordered_map<std::string, uint64_t> m_MentionMeBoardIds;
  // Meets that the timer watches, by item id.
  std::unordered_map<std::string, CQVUserBoardPtr> m_ActiveMeets;
  std::set<std::string> m_RegisteredEmails;
  std::set<std::string> m_UnregisteredEmails;
  bool m_bTagsLoaded = false;
  bool m_bCallLogsLoaded = false;
  bool m_bFavoritesLoaded = false;
  bool m_bMeetsLoaded = false;
  // The subscriptions of the user's lists, by list name.
  QVListSubscribers m_ListSubscribers;
  // Categories and memberships in list order.
  std::vector<std::shared_ptr<IBoardCategory>> m_BoardCategories;
  quorvel::internal_sdk_core::CQVSDKCore* m_pSDKCore = nullptr;
  // Made for a user with a holder; none for the default constructor.
  std::unique_ptr<CQVPeriodicMeetHandler> m_pPeriodicMeetHandler;
  // The signature value of the last signature request, until its answer.
  std::string m_PendingSignature;
  CQVUserBoardPtr m_pPersonalRoom;
  std::string m_PersonalRoomBoardId;
  bool m_bUserBoardsLoaded = false;
  // Deletes itself after Cancel; forgotten then.
  quorvel::CUIThreadTimer* m_UISessionTimer = nullptr;
  std::set<uint64_t> m_AppSubscriptions;
  bool m_bAppSubscriptionsLoaded = false;
  // User-board sequence -> id of the board whose flow is based on it.
  std::map<uint64_t, std::string> m_FlowBaseBoards;
  // Indexes into User.boards of live boards left for the meet list.
  std::set<int> m_DeferredMeetIndexes;
  uint64_t m_OldMeetsBefore = 0;
  uint64_t m_DurationMeetsEnd = 0;
  uint64_t m_DurationMeetsStart = 0;
  bool m_bBoardIdIndexRebuilt = false;
  bool m_bOrgPublicBoardsLoaded = false;
  bool m_bTimelineRequested = false;
};

using CQVUserPtr = std::shared_ptr<CQVUser>;
