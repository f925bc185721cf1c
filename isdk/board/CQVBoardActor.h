// The person behind an action of a board (the creator of a page, a file ...):
// an own copy of the BoardActor message, resolved to the board member or the
// organisation member it names. It has no sequence and no client uuid.
//
// Held by CQVBoardActorPtr; the actor holds its board weakly. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "board/CQVBoardRecordItem.h"

class BoardActor;
class CQVBoard;
class CQVBoardUser;
class CQVGroupUser;

class CQVBoardActor : public CQVBoardRecordItem, public std::enable_shared_from_this<CQVBoardActor> {
 public:
  CQVBoardActor(const std::shared_ptr<CQVBoard>& board, const BoardActor& actor);
  ~CQVBoardActor() override;

  // An actor has no sequence, revision or client uuid of its own.
  uint64_t GetSequence() override { return 0; }
  uint64_t GetRevision() override { return 0; }
  const std::string& GetClientUuid() override { return GetRecordClientUuid(); }
  const char* GetClassName() override;
  // The actor's own copy.
  const google::protobuf::Message* GetRecord() override;

 private:
  std::weak_ptr<CQVBoard> m_board;
  std::unique_ptr<BoardActor> m_actor;
  std::shared_ptr<CQVBoardUser> m_boardUser;  // the member the actor resolved to
  std::shared_ptr<CQVGroupUser> m_groupUser;  // the organisation member it resolved to
};

using CQVBoardActorPtr = std::shared_ptr<CQVBoardActor>;
