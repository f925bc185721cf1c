// One activity of a board: one ObjectFeed (a page added, a to-do completed, a
// meeting scheduled ...) with the objects it concerns resolved through the
// board. The board makes it from its content, or over an own copy of the
// message for an activity made on this client before the server has it.
//
// Held by CQVFeedPtr; the board keeps it in its item map and feed lists, and
// it holds its board weakly. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "board/CQVBoardRecordItem.h"

class CQVBoard;
class CQVBoardUser;
class CQVFlow;
class CQVUserBoard;
class ObjectFeed;
class UserFavorite;
class UserMentionMe;
using CQVBoardUserPtr = std::shared_ptr<CQVBoardUser>;
using CQVFlowPtr = std::shared_ptr<CQVFlow>;
using CQVUserBoardPtr = std::shared_ptr<CQVUserBoard>;

class CQVFeed : public CQVBoardRecordItem, public std::enable_shared_from_this<CQVFeed> {
 public:
  // The activity of that sequence, or while it has none of that client uuid,
  // in the board's content.
  CQVFeed(std::weak_ptr<CQVBoard> board, uint64_t sequence, std::string client_uuid);
  // An activity over its own message (null: no message).
  CQVFeed(std::weak_ptr<CQVBoard> board, std::shared_ptr<ObjectFeed> own_copy);
  ~CQVFeed() override;

  const char* GetClassName() override { return "CQVFeed"; }
  const google::protobuf::Message* GetRecord() override;

  // The activity's message: the own copy, else the board content's; null
  // when neither is there. Valid until the content changes next.
  const ObjectFeed* GetObjectFeed();
  // Whether lists show the activity: its message is there, not deleted and
  // of a known type.
  bool IsDisplayable();
  // The signed-in user's favourite and mention of this activity; null clears
  // the mark.
  void SetUserFavorite(const UserFavorite* favorite);
  void SetUserMentionMe(const UserMentionMe* mention);
  bool IsUserFavorite() const;
  bool IsUserMentionMe() const { return m_mention != nullptr; }

 private:
  std::weak_ptr<CQVBoard> m_board;
  std::shared_ptr<ObjectFeed> m_ownCopy;
  // The signed-in user's entries for this activity; a favourite exactly when
  // the favourite's sequence is not 0.
  std::unique_ptr<UserFavorite> m_favorite;
  std::unique_ptr<UserMentionMe> m_mention;
  CQVFlowPtr m_flow;  // cached flow of the activity's base object
  CQVUserBoardPtr m_meetUserBoard;
  // Board users made for people the activity names who are not members.
  std::map<std::string, CQVBoardUserPtr> m_feedUsers;
  // The messages behind objects built from the activity's snapshot and
  // registered with the board under these ids; shared with those objects.
  std::map<std::string, std::shared_ptr<const google::protobuf::Message>> m_relatedObjects;
  bool m_referencesBuilt = false;
};

using CQVFeedPtr = std::shared_ptr<CQVFeed>;
