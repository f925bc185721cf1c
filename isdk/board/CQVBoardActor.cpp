/*
 * Builds the record item around a copied BoardActor, which GetRecord lends out without giving up
 * ownership.
 */
#include "board/CQVBoardActor.h"

#include "board/CQVBoard.h"
#include "boarddef.pb.h"

CQVBoardActor::CQVBoardActor(const std::shared_ptr<CQVBoard>& board, const BoardActor& actor)
    : CQVBoardRecordItem(0, std::string()), m_board(board), m_actor(std::make_unique<BoardActor>(actor)) {}

// Needs the complete BoardActor, which the header only forward-declares.
CQVBoardActor::~CQVBoardActor() = default;

const char* CQVBoardActor::GetClassName() { return "CQVBoardActor"; }

const google::protobuf::Message* CQVBoardActor::GetRecord() { return m_actor.get(); }
