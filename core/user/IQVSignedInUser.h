// What the user's items (its board entries, categories, memberships, contacts
// and call logs), its handler of recurring meetings, the groups and the boards
// need of the signed-in user: its record, its look-ups of the other items and
// the lists those items report to. The user class implements it, so an item
// or a board can be read without the user's own header; the user makes its
// items and hands them a weak pointer to itself. Main thread only.
//
// Users are always destroyed through their own class, never through this
// interface.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/object/CQVObjectUpdateItem.h"
#include "core/object/QVObject.h"

class BoardSession;
class CacheObject;
class CQVBoardResource;
class CQVUserBoard;
class CQVUserBoardCategory;
class CQVUserContact;
class CQVUserGroup;
class IBoardCategory;
class IQVEntryBoard;
class QVItemObject;

class IQVSignedInUser {
 public:
  // The current object of the user (an empty one while there is none).
  // Valid until the current object changes.
  virtual const CacheObject& GetCacheObject() const = 0;
  virtual const std::string& GetUserId() const = 0;
  virtual const std::string& GetEmail() const = 0;
  virtual const std::string& GetFacebookId() const = 0;
  // The token of c_user/token URLs: a device's unique id, else the first of
  // User.tokens, else the newest usable user token; empty when none.
  virtual const std::string& GetToken() const = 0;
  // The value of the organisation's live tag of that name; empty when none.
  virtual std::string GetGroupTagValue(const std::string& name) const = 0;
  virtual bool IsAppSubscribed(uint64_t sequence) = 0;
  virtual bool IsContactOnline(const std::string& user_id) const = 0;
  virtual bool ContactHasPushNotification(const std::string& user_id) const = 0;

  // ---- Items: null for an empty id, sequence 0 or a miss ----
  virtual std::shared_ptr<QVItemObject> GetItemObject(const std::string& item_id) const = 0;
  virtual void RemoveItemObject(const std::shared_ptr<QVItemObject>& item) = 0;
  // "no_rebuild" keeps the board id index as it is on a miss.
  virtual std::shared_ptr<CQVUserBoard> GetUserBoardByBoardId(const std::string& board_id,
                                                              bool no_rebuild) = 0;
  virtual std::shared_ptr<CQVUserBoard> FindUserBoardItem(const std::string& item_id) const = 0;
  // The user's entry of the meeting of that session of the board: the entry
  // the user holds for the session's board, else the one kept for the
  // session, else one made and kept for it. Find only looks among the kept.
  virtual std::shared_ptr<CQVUserBoard> GetUserBoardForSession(const std::shared_ptr<IQVEntryBoard>& board,
                                                               const BoardSession* session) = 0;
  virtual std::shared_ptr<CQVUserBoard> FindUserBoardForSession(const std::shared_ptr<IQVEntryBoard>& board,
                                                                const BoardSession* session) const = 0;
  // Keeps a meeting occurrence among the items under that id.
  virtual void SaveUserBoardItem(const std::string& item_id, const std::shared_ptr<CQVUserBoard>& board) = 0;
  // Forgets a user board: index, list and item map; no event.
  virtual void RemoveUserBoard(const std::shared_ptr<CQVUserBoard>& board) = 0;
  // The category of that sequence (0 is the default category).
  virtual std::shared_ptr<CQVUserBoardCategory> GetUserBoardCategory(uint64_t sequence) const = 0;
  // Appends, in sequence order, the user boards filed under the category that
  // are no meetings.
  virtual void GetUserBoardsInCategory(IBoardCategory& category,
                                       std::vector<std::shared_ptr<CQVUserBoard>>& boards) const = 0;
  virtual std::shared_ptr<CQVUserContact> GetUserContactBySequence(uint64_t sequence) const = 0;
  // The first contact with that user id or that email (an empty one matches
  // nothing); null when none.
  virtual std::shared_ptr<CQVUserContact> FindContact(const std::string& user_id, const std::string& email) const = 0;
  virtual std::shared_ptr<CQVUserContact> FindContactByUserId(const std::string& user_id) const = 0;

  // ---- Teams ----
  // The user's own membership of that group id.
  virtual std::shared_ptr<CQVUserGroup> GetUserGroup(const std::string& group_id) const = 0;
  virtual std::shared_ptr<CQVUserGroup> GetReferencedTeam(const std::string& group_id) const = 0;
  // The first team registered under a group id stays, for the user's life.
  virtual void AddReferencedTeam(const std::shared_ptr<CQVUserGroup>& team) = 0;
  // Appends, in sequence order, the user boards shared with that group that
  // are no meetings.
  virtual void GetUserGroupBoards(const std::string& group_id,
                                  std::vector<std::shared_ptr<CQVUserBoard>>& boards) const = 0;
  // The organisation or a team merged a change of its own Group.
  virtual void NotifyUserGroupUpdated(const std::string& group_id) = 0;

  // ---- Meetings ----
  virtual void RegisterActiveMeet(const std::shared_ptr<CQVUserBoard>& board) = 0;
  // Keeps a meeting's recording object under its resource sequence (not 0).
  virtual void AddMeetRecording(uint64_t sequence, const std::shared_ptr<CQVBoardResource>& recording) = 0;
  // The span "USER_LOAD_DURATION_MEETINGS" has loaded so far; 0 before any load.
  virtual uint64_t GetDurationMeetsStart() const = 0;
  virtual uint64_t GetDurationMeetsEnd() const = 0;
  // The subscriptions of the "meets" list.
  virtual const QVJsonRequestMap& GetMeetsSubscribers() const = 0;

  // ---- Changes, downloads and waiting replies ----
  // A flow was made over the entry of that sequence in that board: when the
  // entry is deleted, the board loses the flow.
  virtual void SetFlowBaseBoard(uint64_t sequence, const std::string& board_id) = 0;
  // Changes of the user's own entries that another object made, as answers
  // to the subscribers of the user's board list.
  virtual void BuildUserBoardChanges(const CQVObjectUpdateItem<std::shared_ptr<CQVUserBoard>>& change,
                                     std::vector<JsonValuePtr>& responses) = 0;
  // -1 for an empty key or URL; otherwise the download's result. The reply
  // waiting under the request id is answered once, with the file's path
  // under "name", when the key's transfer ends.
  virtual long DownloadResource(const std::string& key, const std::string& url, const std::string& request_id,
                                const std::string& name, std::string& path) = 0;
  // The replies waiting for the user's downloads.
  virtual QVPendingReplies& GetPendingReplies() = 0;

  // The object manager's signed-in user; null without a manager or user.
  static std::shared_ptr<IQVSignedInUser> Current();

 protected:
  ~IQVSignedInUser() = default;
};
