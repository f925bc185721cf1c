// The person behind an action of a board (the creator of a page, a file ...):
// an own copy of the BoardActor message, resolved once to a living member,
// the organisation member or the board member it names, through which every
// property is answered. It has no sequence and no client uuid.
//
// Held by CQVBoardActorPtr; the actor holds its board weakly. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/object/CQVBoardRecordItem.h"

class BoardActor;
class CQVBoardUser;
class CQVGroupUser;
class IQVBoardHost;
class QVReply;

class CQVBoardActor : public CQVBoardRecordItem, public std::enable_shared_from_this<CQVBoardActor> {
 public:
  CQVBoardActor(const std::shared_ptr<IQVBoardHost>& board, const BoardActor& actor);
  ~CQVBoardActor() override;

  // An actor has no sequence, revision or client uuid of its own.
  uint64_t GetSequence() override { return 0; }
  uint64_t GetRevision() override { return 0; }
  const std::string& GetClientUuid() override { return GetRecordClientUuid(); }
  const char* GetClassName() override;
  // The actor's own copy.
  const google::protobuf::Message* GetRecord() override;
  // "RETRIEVE_LIST" (an actor has no lists) and "RETRIEVE_PROPERTY".
  long HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) override;
  // The resolved member's property; the empty variant while unresolved.
  CQVVariant GetProperty(const std::string& request_id, const std::string& object_id, const std::string& item_id,
                         const std::string& name, long& result) override;

  // Replaces the copy and resolves again.
  void SetBoardActor(const BoardActor& actor);
  // Of the resolved member; empty while unresolved.
  std::string GetUserId();
  std::string GetEmail();
  // Of the board member with the actor's user id; empty for an empty id.
  std::string GetUserGroupId();
  std::string GetUniqueId();
  // The signed-in user's id or e-mail equals the actor's; an empty text
  // never matches.
  bool IsMyself();

  const std::shared_ptr<CQVBoardUser>& GetResolvedBoardUser() const { return m_boardUser; }
  const std::shared_ptr<CQVGroupUser>& GetResolvedGroupUser() const { return m_groupUser; }

 private:
  void ResolveActor();
  // The board member whose user id is the actor's; null for an empty id.
  std::shared_ptr<CQVBoardUser> FindMemberOfUserId();
  long HandleRetrieveList(const JsonRequestParameters& params, QVReply& reply);
  long HandleRetrieveProperty(const JsonRequestParameters& params, QVReply& reply);

  std::weak_ptr<IQVBoardHost> m_board;
  std::unique_ptr<BoardActor> m_actor;
  std::shared_ptr<CQVBoardUser> m_boardUser;  // the member the actor resolved to
  std::shared_ptr<CQVGroupUser> m_groupUser;  // the organisation member it resolved to
};

using CQVBoardActorPtr = std::shared_ptr<CQVBoardActor>;
