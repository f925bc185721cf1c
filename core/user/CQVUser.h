// The signed-in user: the container over the user's cached CacheObject (its
// `user` is the User record). It turns the user's collections (boards,
// memberships, categories, contacts, tags, call logs ...) into item objects,
// answers the model layer's requests addressed to the user and keeps all of it
// current from the server's pushes.
//
// Items never point into the user's record: each keeps its entry's key and
// finds the entry anew in the current object on every read, so switching
// between the server object and the merged copy, or a push that reorders a
// list, cannot leave an item reading freed or foreign data.
//
// Always held by shared pointer (it hands weak pointers to itself to the
// resource manager and to its items). Main thread only; nothing is locked.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/interfaces/CQVResourcesMgrDelegateBase.h"
#include "core/object/CQVObjectUpdateItem.h"
#include "core/object/QVContainerObject.h"
#include "core/object/QVListTable.h"
#include "core/thread/CUIThreadTimer.h"
#include "core/user/IQVSignedInUser.h"

class BoardSession;
class CacheObject;
class CQVAgent;
class CQVBoardResource;
class CQVGroup;
class CQVPeriodicMeetHandler;
class CQVUserBoard;
class CQVUserBoardCategory;
class CQVUserCallLog;
class CQVUserContact;
class CQVUserGroup;
class CQVUserTag;
class IBoardCategory;
class IQVEntryBoard;
class IQVFavoriteBoard;
class IQVRecurrenceExpander;
class QVReply;
class User;
class UserBoard;
class Board;

using CQVUserBoardPtr = std::shared_ptr<CQVUserBoard>;
using CQVUserBoardCategoryPtr = std::shared_ptr<CQVUserBoardCategory>;
using CQVUserCallLogPtr = std::shared_ptr<CQVUserCallLog>;
using CQVUserContactPtr = std::shared_ptr<CQVUserContact>;
using CQVUserGroupPtr = std::shared_ptr<CQVUserGroup>;
using CQVUserTagPtr = std::shared_ptr<CQVUserTag>;
using IBoardCategoryPtr = std::shared_ptr<IBoardCategory>;

class CQVUser : public QVContainerObject,
                public CQVResourcesMgrDelegateBase,
                public std::enable_shared_from_this<CQVUser>,
                public IQVSignedInUser,
                public quorvel::IUITimerSink {
 public:
  // The user tag that holds the signature.
  static constexpr const char* kSignatureTag = "SIGNATURE";
  using ResponseList = std::vector<JsonValuePtr>;
  using RemovalList = std::list<QVItemObjectPtr>;

  // The signed-in user over its cache holder; "core" (the core, which expands
  // the recurring meetings) is not owned and must outlive the user.
  CQVUser(PBObjectPtr holder, IQVRecurrenceExpander* core);
  ~CQVUser() override;

  void OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag) override;
  long HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) override;
  long HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                       JsonValuePtr& response) override;
  // One GetProperty per name; the answer is pending while any read waits
  // for a download, whatever the names read after it.
  long HandleRetrieveObjectPropertiesRequest(JsonRequestParameters params, JsonValuePtr& request,
                                             JsonValuePtr& response) override;
  // An item id answers through that item; a reserved name is computed; any
  // other name is the User field of that schema name.
  CQVVariant GetProperty(const std::string& request_id, const std::string& object_id, const std::string& item_id,
                         const std::string& name, long& result) override;
  // The server object while no offline change waits; otherwise a copy with
  // every waiting change merged over it, oldest first.
  void UpdateCurrentObject() override;
  // The same after the holder merged `push`: while changes wait, the copy
  // takes anew only what the push named when nothing else changed since it
  // was made (the same changes, the holder's object changed by this push
  // alone); otherwise it is made again whole.
  void UpdateCurrentObjectAfterPush(const CacheObject& push);
  // User.revision of the current object.
  uint64_t GetRevision() override;
  PBObjectPtr& GetPBObject() override { return m_pPBObject; }
  void Reset() override {}
  // User.id of the current object: the id under which the object manager
  // finds the user.
  const std::string& GetObjectId() override;
  bool IsUser() override { return true; }

  // ---- Resource transfers ----
  void OnResourceDownloadProgress(const std::string& key, long current, long total,
                                  const std::string& context) override;
  void OnResourceDownloadReady(const std::string& key, const std::string& file_path,
                               const std::string& context) override;
  void OnResourceDownloadError(const std::string& key, int error, uint32_t code_type, const std::string& body,
                               const std::string& context) override;
  // The outcome of a queued picture upload completes its profile request.
  void OnResourceUploadReady(const std::string& key, const std::string& file_path, ClientRequestPtr request,
                             ClientResponsePtr response, CQVResponseTagPtr tag) override;
  void OnResourceUploadError(const std::string& key, int error, uint32_t code_type, const std::string& body,
                             ClientRequestPtr request, ClientResponsePtr response, CQVResponseTagPtr tag) override;
  // Completes the queued profile request at the head of the queue: confirmed
  // or undone and answered, or rolled back when the connection was lost;
  // then the next one goes.
  void OnOfflineRequestCallback(ClientResponsePtr response, ClientRequestPtr request, CQVResponseTagPtr tag);

  // Drops the meets that are over from the boards list (every 10 s).
  void OnTimer(quorvel::CUIThreadTimer* timer) override;

  // Makes the meet timer (it ticks while a meet is active) and builds memberships, categories, boards and
  // contacts. Call once, after the user is held by a shared pointer.
  void Initialize();
  void InitUserGroups();
  void InitUserCategories();
  void InitUserBoards();
  void InitUserContacts();

  // Every read of the user's data goes through it: the current object, or an
  // empty one while there is none. Valid until the current object changes.
  const CacheObject& GetCacheObject() const override;
  static bool IsReservedProperty(const std::string& name);

  // ---- Profile values ----
  const std::string& GetUserId() const override;
  const std::string& GetEmail() const override;
  const std::string& GetUniqueId() const;
  const std::string& GetFacebookId() const override;
  // The value of the organisation's live tag of that name; empty when none.
  std::string GetGroupTagValue(const std::string& name) const override;
  const std::string& GetToken() const override;
  // The token a user record signs in with: its first token, else the newest
  // live one among its user tokens; empty when none. Valid while the record is.
  static const std::string& TokenOf(const User& user);
  std::string GetName() const;
  std::string GetDepartment() const;
  std::string GetDivision() const;
  std::string GetOrgName() const;
  // The organisation's tags as a compact JSON object ending in a newline;
  // empty when there is none.
  std::string GetOrgTags() const;
  bool IsOrgInvited() const;
  bool IsOrgOwner() const;
  uint64_t GetBadgeNumber() const;
  uint64_t GetLatestMentionMeTime() const;
  bool HasSignatureResource() const;
  bool HasSignatureTag() const;
  bool HasInitials() const;
  std::string GetSignatureTagValue() const;
  // The personal meet room, made on first use; null while the user has none.
  CQVUserBoardPtr GetPersonalRoom();
  std::string GetPersonalRoomSessionKey();
  uint64_t GetPersonalRoomSessionSequence();
  // Sets "path" when the file is known; otherwise starts its download for
  // the request and returns QV_RESULT_PENDING (the answer follows).
  long GetPicture2xPath(const std::string& request_id, std::string& path);
  long GetPicture4xPath(const std::string& request_id, std::string& path);
  long GetInitialsPath(const std::string& request_id, std::string& path);
  long GetSignaturePath(const std::string& request_id, std::string& path);

  // ---- Look-ups: null, 0 or false for an empty id, sequence 0 or a miss ----
  // The container's own item map, for the items that see the user through
  // IQVSignedInUser.
  QVItemObjectPtr GetItemObject(const std::string& item_id) const override {
    return QVContainerObject::GetItemObject(item_id);
  }
  void RemoveItemObject(const QVItemObjectPtr& item) override { QVContainerObject::RemoveItemObject(item); }
  CQVUserBoardPtr GetUserBoardByBoardId(const std::string& board_id, bool no_rebuild = false) override;
  uint64_t GetBoardSequenceByBoardId(const std::string& board_id, bool no_rebuild = false);
  CQVUserBoardPtr GetUserBoardBySequence(uint64_t sequence) const;
  CQVUserBoardPtr FindUserBoardItem(const std::string& item_id) const override;
  CQVUserBoardPtr GetUserBoardForSession(const std::shared_ptr<IQVEntryBoard>& board,
                                         const BoardSession* session) override;
  CQVUserBoardPtr FindUserBoardForSession(const std::shared_ptr<IQVEntryBoard>& board,
                                          const BoardSession* session) const override;
  // Keeps a meeting occurrence among the items under that id.
  void SaveUserBoardItem(const std::string& item_id, const CQVUserBoardPtr& board) override;
  void AddMeetRecording(uint64_t sequence, const std::shared_ptr<CQVBoardResource>& recording) override;
  std::shared_ptr<CQVBoardResource> GetMeetRecording(uint64_t sequence) const;
  // The category of that sequence (0 is the default category), or null.
  CQVUserBoardCategoryPtr GetUserBoardCategory(uint64_t sequence) const override;
  // Appends, in sequence order, the user boards filed under the category that
  // are no meetings.
  void GetUserBoardsInCategory(IBoardCategory& category, std::vector<CQVUserBoardPtr>& boards) const override;
  // Appends the categories (the default one left out) and memberships in
  // category order.
  void GetOrderedCategories(std::vector<IBoardCategoryPtr>& categories) const;
  CQVUserContactPtr GetUserContactBySequence(uint64_t sequence) const override;
  CQVUserContactPtr FindContact(const std::string& user_id, const std::string& email) const override;
  CQVUserContactPtr FindContactByUserId(const std::string& user_id) const override;
  // The contact whose user has that e-mail address.
  CQVUserContactPtr GetContactByEmail(const std::string& email) const;
  bool IsContactOnline(const std::string& user_id) const override;
  bool ContactHasPushNotification(const std::string& user_id) const override;
  bool GetSipRegistrationStatus() const;

  // ---- Teams ----
  // The user's own membership of that group id, or null.
  CQVUserGroupPtr GetUserGroup(const std::string& group_id) const override;
  CQVUserGroupPtr GetReferencedTeam(const std::string& group_id) const override;
  // The first team registered under a group id stays; it is kept for the
  // user's life, so every holder of its item id keeps reaching it.
  void AddReferencedTeam(const CQVUserGroupPtr& team) override;
  // Appends, in sequence order, the user boards shared with that group that
  // are no meetings.
  void GetUserGroupBoards(const std::string& group_id, std::vector<CQVUserBoardPtr>& boards) const override;
  std::string GetGroupIdBySequence(uint64_t sequence) const;
  // Whether the first membership was made before the second (by its record's
  // created_time; a membership without a record counts as made at 0).
  static bool CompareTeamsByCreatedTime(const CQVUserGroupPtr& first, const CQVUserGroupPtr& second);
  // The organisation or a team merged a change of its own Group: a team of
  // the user's is reported as UPDATE under "groups".
  void NotifyUserGroupUpdated(const std::string& group_id) override;

  // ---- Meets ----
  // Whether a meeting board not yet listed is listed; "register" tells
  // whether it joins the meets the timer watches.
  bool ShouldListMeetUserBoard(const UserBoard& record, bool& register_meet) const;
  void RegisterActiveMeet(const CQVUserBoardPtr& board) override;
  bool IsActiveMeetRegistered(const std::string& item_id) const { return m_ActiveMeets.count(item_id) != 0; }
  bool IsMeetTimerTicking() const { return m_UISessionTimer && m_UISessionTimer->IsScheduled(); }
  void CollectMeetsOfPeriod(uint64_t from, uint64_t to, std::vector<CQVUserBoardPtr>& timed,
                            std::vector<CQVUserBoardPtr>& recurring);
  uint64_t GetOldMeetsBefore() const { return m_OldMeetsBefore; }
  // The span "USER_LOAD_DURATION_MEETINGS" has loaded so far: the earliest
  // start and the latest end asked for; 0 before any load.
  uint64_t GetDurationMeetsStart() const override { return m_DurationMeetsStart; }
  uint64_t GetDurationMeetsEnd() const override { return m_DurationMeetsEnd; }
  void ExtendDurationMeetsSpan(uint64_t from, uint64_t to);
  // The subscriptions of the "meets" list.
  const QVJsonRequestMap& GetMeetsSubscribers() const override;
  void SetFlowBaseBoard(uint64_t sequence, const std::string& board_id) override {
    m_FlowBaseBoards[sequence] = board_id;
  }
  // Indexes into User.boards of the live boards set aside while the boards
  // were loaded, left for the meet list.
  const std::set<int>& GetSetAsideBoardIndexes() const { return m_DeferredMeetIndexes; }

  // ---- Lazy collections ----
  void InitMeets();
  void InitUserTags();
  void InitUserCallLogs();
  // Favourites and mentions whose board the user still has and shows an
  // activity; once.
  void InitFavoritesAndMentions();
  // The mention-me sequence of the inner board of that id; 0 when none.
  uint64_t GetMentionMeSequence(const std::string& inner_board_id) const;
  void InitUserAgents();
  // The organisation's public boards the user follows or belongs to join
  // the user's boards, once; nothing while the organisation is not loaded.
  void InitOrgPublicBoards();
  void InitAppSubscriptions();
  bool IsAppSubscribed(uint64_t sequence) override;

  // ---- Pushes ----
  void OnObjectUpdate(const CacheObject& cache);

  // ---- Own request queue and transfers ----
  // Records the change as an offline change of the owner (when set), which
  // then shows it at once; returns the change.
  static CacheObjectPtr ApplyLocalUserChange(const User& change, const QVObjectPtr& owner,
                                             const std::string& request_id);
  // Builds, stores and queues the request of a profile change, then starts
  // the queue.
  ClientRequestPtr QueueUserRequest(ClientRequestType type, const User& payload, const QVClientParams* params,
                                    JsonValuePtr& request, JsonValuePtr& response, RequestQueueItem& item);
  // -1 for an empty key or URL; otherwise the download's result. The
  // user's reply waiting under the request id is answered once, with the
  // file's path under "name", when the key's transfer ends; a file at hand
  // answers through "path", and a download that cannot start, at once: both
  // leave nobody waiting.
  long DownloadResource(const std::string& key, const std::string& url, const std::string& request_id,
                        const std::string& name, std::string& path) override;
  size_t WaitingDownloads(const std::string& key) const;
  // The replies waiting for the user's downloads; an item whose property
  // waits for a download files its reply here.
  QVPendingReplies& GetPendingReplies() override { return m_PendingRequests; }
  // Forgets a user board: index, list and item map; no event.
  void RemoveUserBoard(const CQVUserBoardPtr& board) override;
  // Changes of the user's own entries that another object made (an
  // organisation's merge of its public boards), as answers to the
  // subscribers of the user's board list.
  void BuildUserBoardChanges(const CQVObjectUpdateItem<CQVUserBoardPtr>& change, ResponseList& responses) override;

  // Category order: by order number (0 when absent or not a finite number),
  // then by sequence; a strict weak ordering.
  static bool CompareCategoryOrder(IBoardCategory& a, IBoardCategory& b);

 protected:
  // An object without holder and core, whose derived class supplies the
  // current object through SetServerObject.
  CQVUser();

  // Points the user at its server object (not owned; must outlive its use)
  // and recomputes the current object.
  void SetServerObject(const CacheObject* object);

 private:
  using CategoryUpdate = CQVObjectUpdateItem<CQVUserBoardCategoryPtr>;
  using TeamUpdate = CQVObjectUpdateItem<CQVUserGroupPtr>;
  using BoardUpdate = CQVObjectUpdateItem<CQVUserBoardPtr>;
  using InnerBoardUpdate = CQVObjectUpdateItem<std::shared_ptr<IQVFavoriteBoard>>;

  // ---- Requests ----
  long HandleRetrievePropertyRow(const JsonRequestParameters& params, QVReply& reply);
  long HandleRetrieveListRow(const JsonRequestParameters& params, QVReply& reply);
  long HandleDeprecatedSignature(const JsonRequestParameters& params, QVReply& reply);
  long HandleBoardsList(const JsonRequestParameters& params, QVReply& reply);
  long HandleMeetsList(const JsonRequestParameters& params, QVReply& reply);
  long HandleContactsList(const JsonRequestParameters& params, QVReply& reply);
  long HandleTeamsList(const JsonRequestParameters& params, QVReply& reply);
  long HandleGroupsList(const JsonRequestParameters& params, QVReply& reply);
  long HandleAgentsList(const JsonRequestParameters& params, QVReply& reply);
  long HandleCategoriesList(const JsonRequestParameters& params, QVReply& reply);
  long HandleTagsList(const JsonRequestParameters& params, QVReply& reply);
  long HandleCallLogsList(const JsonRequestParameters& params, QVReply& reply);
  long HandleFavoritesList(const JsonRequestParameters& params, QVReply& reply);
  long HandleMentionMesList(const JsonRequestParameters& params, QVReply& reply);
  long HandleEmptyList(const JsonRequestParameters& params, QVReply& reply);
  // Marks the memberships that the organisation lists as public teams.
  void MarkOrganizationTeams();

  // ---- Server requests of the user's own handlers ----
  // Sends a direct request for the reply: the tag (new when null) gets the
  // reply's type, the request the suppress-feed parameter when the data asks
  // for it, and the user, held weakly, hears the answer.
  long SendForReply(ClientRequestPtr request, QVReply& reply, CQVResponseTagPtr tag = nullptr);
  // A deletion of one of the user's own entries goes out only while a user
  // is signed in: otherwise the request is refused with the detail code and
  // its result returned.
  static std::optional<long> RefuseWithoutSignedInUser(int detail_code, QVReply& reply);
  // Sends a follow-up request of an answer with the user as delegate.
  int SendFollowUp(ClientRequestPtr request, CQVResponseTagPtr tag);
  // Shows a profile change at once, tells the user's subscribers
  // ("USER_LOCAL_UPDATED") and queues its request; "pending" writes the
  // pending answer now, otherwise the answer waits silently for the queue.
  long QueueProfileChange(ClientRequestType type, const User& change, const QVClientParams* params, bool upload,
                          bool pending, QVReply& reply);
  void PostUserLocalUpdated();
  // The signed-in user's own User record with only its id set.
  User OwnIdOnly() const;
  // Letters A to Z become a to z; every other byte stays.
  static std::string LowerAscii(std::string text);
  // The group object the object manager holds for that id, or null.
  static std::shared_ptr<CQVGroup> LoadedGroup(const std::string& group_id);

  // ---- Contacts, conversations and the directory ----
  long HandleUnfollowOrgPublicBoardRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleAddContactRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleDeleteContactRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleAcceptContactInvitationRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleDeclineContactInvitationRequest(const JsonRequestParameters& params, QVReply& reply);
  long AnswerContactInvitation(const JsonRequestParameters& params, bool accept, QVReply& reply);
  long HandleCancelContactInvitationRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleCreateConversationRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleLookupContactRegisterStatusRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleLookupEmailRegisterStatusRequest(const JsonRequestParameters& params, QVReply& reply);
  long SendEmailLookup(const std::string& email, QVReply& reply);
  long HandleSearchContactRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleSearchGroupRequest(const JsonRequestParameters& params, QVReply& reply);
  // The keyword (lower case) is in the contact's display name, e-mail,
  // department or division, each lower-cased.
  static bool ContactMatchesSearch(CQVUserContact& contact, const std::string& keyword);
  // The conversations whose members are exactly the people given, in board
  // order.
  long HandleGetConversationRequest(const JsonRequestParameters& params, QVReply& reply);
  // The binders, no meetings, whose members are exactly the people and
  // teams given, by item id.
  long HandleGetSimilarBoardRequest(const JsonRequestParameters& params, QVReply& reply);

  // ---- Teams, groups, boards and categories ----
  long HandleCreateTeamRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleCreateGroupRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleGetOrgGroupCapRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleRetrieveSharedBoardsRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleSearchBoardRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleDeleteUserBoardRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleCheckUserIsRestrictRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleGetUserBoardByMeetKeyRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleCreateCategoryRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleDeleteCategoryRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleReorderCategoryRequest(const JsonRequestParameters& params, QVReply& reply);
  static int FindCategoryIndex(const std::vector<IBoardCategoryPtr>& list, IBoardCategory& category);

  // ---- Profile and account ----
  long HandleUpdateMeRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleUpdateMeThumbnailRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleClearMeThumbnailRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleUpdateMeEmailRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleResendVerifyEmailRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleGetUserCapRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleSendAboutBusinessProEmailRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleUpdateMeSignatureRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleClearMeSignatureRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleUpdateMeInitialsRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleClearMeInitialsRequest(const JsonRequestParameters& params, QVReply& reply);
  long UpdateMePicture(const JsonRequestParameters& params, const char* key, bool initials, QVReply& reply);

  // ---- Signatures, call logs, tags and feedback ----
  long HandleCreateUserSignature(const JsonRequestParameters& params, QVReply& reply);
  long HandleUpdateUserSignature(const JsonRequestParameters& params, QVReply& reply);
  long HandleDeleteUserSignature(const JsonRequestParameters& params, QVReply& reply);
  long HandleSendFeedbackRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleCreateBoardCallLogRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleCreateUserTagRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleDeleteUserTagRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleCreateUserCallLogRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleDeleteUserCallLogRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleChangePasswordRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleUserQueryBoardExists(const JsonRequestParameters& params, QVReply& reply);
  long HandleUpdateGroupMemberAliasRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleRemoveMentionMeRequest(const JsonRequestParameters& params, QVReply& reply);
  // Sends a User request; the signature content (or "") becomes pending
  // only once the request went out.
  long SendSignatureRequest(const User& payload, const std::string& signature, QVReply& reply);

  // ---- Look-ups, badge clears and meeting history ----
  // The user's boards with the properties asked for, by item id; complete
  // when answered.
  long HandleRetrieveTimelineRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleRetrieveSharedTeamsRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleRetrieveGetBoardRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleGetUserBoardByBoardIdRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleClearUserBoardUnreadBadgeRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleLoadOldMeetingRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleLoadDurationMeetingsRequest(const JsonRequestParameters& params, QVReply& reply);
  // The meets of the window the user knows, single meetings first, as
  // (item id, inner board id).
  std::vector<std::pair<std::string, std::string>> CollectLocalMeets(uint64_t from, uint64_t to);

  // ---- Server answers ----
  // The answer of a badge clear: a confirmed board leaves the record and the
  // next one goes; a refused one is sent again after a back-off; one lost
  // with the connection waits for the server to be heard from again.
  void OnUnreadBadgeClearAnswer(const ClientResponse* response, const CQVResponseTag& tag);
  // Sends the clears held back by a lost connection.
  void ResumeUnreadBadgeClears();
  // Tells the server of the first recorded clear; QV_RESULT_ANSWERED when none
  // is to be sent or a back-off wait or the connection holds it back.
  long SendNextUnreadBadgeClear();
  // Every answer but the badge clears, the queued profile requests and the
  // follow-ups, once its waiting request was taken.
  void AnswerUserResponse(const std::string& type, const ClientResponse* response, const CQVResponseTag& tag,
                          const std::string& call_log_id, QVReply& reply);
  // Answers with the register status; the address sets and the contact's
  // status learn from it also when nobody waits.
  void OnLookupEmailCallback(const ClientResponse* response, QVReply* reply);
  // Moves the deleted category's boards to category 0; the request waits
  // for that answer, or fails now when it cannot be sent.
  void OnDeleteCategoryCallback(const CQVResponseTag& tag);
  void OnCheckUserIsRestrictCallback(const ClientResponse& response, QVReply& reply);
  void OnRetrieveSharedBoardsCallback(const ClientResponse& response, QVReply& reply);
  void OnSearchBoardCallback(const ClientResponse& response, QVReply& reply);
  void OnAddContactCallback(const ClientResponse& response, const CQVResponseTag& tag, QVReply& reply);
  // The item id of the call log the answer names, made when the user's
  // current object holds it already; empty otherwise.
  std::string MakeAnsweredCallLog(const ClientResponse& response);
  void OnCreateTeamCallback(const ClientResponse& response, const char* key, QVReply& reply);
  void OnCreateCategoryCallback(const ClientResponse& response, QVReply& reply);
  // Invites the people of the tag into the new conversation; the request
  // waits for the invitation's answer, or fails now when it cannot be sent.
  void OnCreateConversationCallback(const ClientResponse& response, const CQVResponseTag& tag);
  void OnInviteAnswer(const ClientResponse& response, QVReply& reply);
  // Deletes the conversation whose invitation failed.
  void OnInviteFailure(const CQVResponseTag& tag);
  void OnGetUserBoardByMeetKeyCallback(const ClientResponse* response, const CQVResponseTag& tag, QVReply& reply);
  void OnLoadOldMeetingCallback(const ClientResponse* response, QVReply& reply);
  void OnLoadDurationMeetingsCallback(const ClientResponse* response, const CQVResponseTag& tag, QVReply& reply);
  // The meet board of the entry's sequence, made over a copy of the entry
  // (owning its record) when the user has none yet.
  CQVUserBoardPtr MeetBoardOf(const UserBoard& entry);

  // ---- Properties ----
  CQVVariant GetReservedProperty(const std::string& name, const std::string& request_id, long& result);
  long GetResourcePath(const std::string& request_id, const std::string& property, const std::string& url_format,
                       const std::string& local_path, bool has_local_path, uint64_t sequence, std::string& path);

  // ---- Transfers ----
  using DownloadAnswer = std::function<void(const std::string& property, QVReply& reply)>;
  // Answers every request waiting for the key, once, and forgets the key.
  void AnswerDownload(const std::string& key, const DownloadAnswer& answer);

  // ---- Pushes ----
  void OnObjectUpdateGroup(const User& pushed, ResponseList& responses, RemovalList& removals);
  void OnObjectUpdateCategories(const User& pushed, ResponseList& responses, RemovalList& removals);
  // The flows attached to boards the push deletes are told so, their feeds
  // forget them, and the boards are no longer remembered as flow bases.
  void RemoveFlowsOfDeletedBoards(const User& pushed);
  void OnObjectUpdateBoards(const User& pushed, ResponseList& responses, RemovalList& removals);
  void OnObjectUpdateMeets(const User& pushed, ResponseList& responses, RemovalList& removals);
  void OnObjectUpdateOrgPublicBoards(const User& pushed, ResponseList& responses, RemovalList& removals);
  // An organisation public board entry of the user over its own copy of
  // the record, filed under the record's sequence and board id in place of
  // any entry held there before.
  CQVUserBoardPtr MakeOrgPublicBoard(const UserBoard& record, bool followed);
  // Once a timeline asked for the organisation's boards: the entry's board
  // has a live member entry for the organisation of that id (not empty).
  bool IsOrgSharedBoard(const UserBoard& record, const std::string& org_id) const;
  // A new entry over the record: an organisation public board when the
  // board is shared with the organisation, else a plain user board.
  CQVUserBoardPtr MakeUserBoardEntry(const UserBoard& record, const std::string& org_id);
  // The replacement takes the old entry's place under its sequence in every
  // map that held the old one (boards, meets, team boards, active meets) and
  // in the item map, so no list keeps reading the old object.
  void ReplaceUserBoard(CQVUserBoardPtr old_board, const CQVUserBoardPtr& replacement);
  void OnObjectUpdateContacts(const User& pushed, ResponseList& responses, RemovalList& removals);
  void OnObjectUpdateTags(const User& pushed, ResponseList& responses, RemovalList& removals);
  void OnObjectUpdateCallLogs(const User& pushed, ResponseList& responses, RemovalList& removals);
  void OnObjectUpdateAgents(const CacheObject& cache, ResponseList& responses);
  // Inner boards are kept by the object manager, not in the item map: they
  // never go to the removal list.
  void OnObjectUpdateFavoritesAndMentionMes(const User& pushed, ResponseList& responses);
  // ---- Favourites and mentions ----
  // A loaded inner board of the entry's sequence showing a copy of the board.
  // Null while no maker of inner boards is installed (IQVBoardMaker).
  std::shared_ptr<IQVFavoriteBoard> MakeInnerBoard(uint64_t sequence, const Board& board);
  std::list<std::string> FavoriteIds();
  std::list<std::string> MentionMeIds();
  enum class BoardChange { kCreated, kUpdated, kDeleted };
  // Files the board's change under the teams and the category it belongs to.
  void UpdateBoardTeamsAndCategory(std::map<std::string, BoardUpdate>& per_object, CategoryUpdate& categories,
                                   TeamUpdate& teams, const CQVUserBoardPtr& board, BoardChange change);
  // True when the order of categories and teams changed since last kept.
  bool RefreshCategoryOrder();
  void UpdateAppSubscriptions(const User& pushed);
  // One event for each subscriber of the user.
  static void AddUserEvent(const QVJsonRequestMap& subscribers, const std::string& name, ResponseList& responses);
  static void PostResponses(const ResponseList& responses);

  // The current view: m_pServerObject or m_MergedObject.
  const CacheObject* m_pCurrentObject = nullptr;
  PBObjectPtr m_pPBObject;
  // The holder's own object, as the server last sent it.
  const CacheObject* m_pServerObject = nullptr;
  std::unique_ptr<CacheObject> m_MergedObject;
  // What m_MergedObject was made from: the changes, and the holder's
  // generation (0 without a holder).
  std::vector<CacheObjectPtr> m_MergedChanges;
  uint64_t m_MergedGeneration = 0;
  CQVUserBoardCategoryPtr m_pDefaultCategory;
  // Boards that are no meetings, active meets and organisation public boards.
  std::map<uint64_t, CQVUserBoardPtr> m_UserBoards;
  // Live boards, and user boards made on demand from a board id.
  std::map<uint64_t, CQVUserBoardPtr> m_MeetBoards;
  std::map<uint64_t, CQVUserContactPtr> m_Contacts;
  std::map<uint64_t, std::shared_ptr<IQVFavoriteBoard>> m_Favorites;
  std::map<uint64_t, std::shared_ptr<IQVFavoriteBoard>> m_MentionMes;
  std::map<uint64_t, std::shared_ptr<CQVAgent>> m_Agents;
  // Memberships (teams and the organisation) by UserGroup.sequence.
  std::map<uint64_t, CQVUserGroupPtr> m_Teams;
  std::map<uint64_t, std::string> m_TeamIdsBySequence;
  // Team board sequence -> group ids of its member teams.
  std::map<uint64_t, std::set<std::string>> m_BoardTeams;
  // User-board sequence -> the category its board is filed under.
  std::map<uint64_t, uint64_t> m_FiledCategories;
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
  // Resource key -> request id -> the property name its answer carries.
  std::unordered_map<std::string, std::unordered_map<std::string, std::string>> m_PendingDownloads;
  // Meets that the timer watches, by item id.
  std::unordered_map<std::string, CQVUserBoardPtr> m_ActiveMeets;
  std::set<std::string> m_RegisteredEmails;
  std::set<std::string> m_UnregisteredEmails;
  bool m_bTagsLoaded = false;
  bool m_bCallLogsLoaded = false;
  bool m_bAgentsLoaded = false;
  bool m_bFavoritesLoaded = false;
  bool m_bMeetsLoaded = false;
  // The subscriptions of the user's lists, by subscriber map name.
  QVListSubscribers m_ListSubscribers;
  // Categories and memberships in list order, as last reported.
  std::vector<IBoardCategoryPtr> m_BoardCategories;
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
  // "meet-" and the board id -> the record of the user board made for it.
  std::map<std::string, std::shared_ptr<UserBoard>> m_MeetKeyUserBoards;
  // Badge clears refused in a row; the wait before the next resend doubles
  // with each, up to a cap.
  int m_BadgeClearFailures = 0;
  bool m_bBadgeClearWaiting = false;
  // A clear was lost with the connection: sent again once the user hears
  // from the server.
  bool m_bBadgeClearAwaitsConnection = false;
};

using CQVUserPtr = std::shared_ptr<CQVUser>;
