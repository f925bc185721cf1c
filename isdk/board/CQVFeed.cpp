/*
 * Resolves an activity's message anew on each call, from the own copy if there is one and
 * otherwise by key in the live board's content, so this class stores no pointer into that content.
 * The favourite and mention marks are copies held apart from the message, and replacing the
 * message does not touch them.
 */
#include "board/CQVFeed.h"

#include "board/CQVBoard.h"
#include "boarddef.pb.h"

CQVFeed::CQVFeed(std::weak_ptr<CQVBoard> board, uint64_t sequence, std::string client_uuid)
    : CQVBoardRecordItem(sequence, std::move(client_uuid)), m_board(std::move(board)) {}

CQVFeed::CQVFeed(std::weak_ptr<CQVBoard> board, std::shared_ptr<ObjectFeed> own_copy)
    : CQVBoardRecordItem(0, std::string()), m_board(std::move(board)), m_ownCopy(std::move(own_copy)) {}

CQVFeed::~CQVFeed() = default;

const google::protobuf::Message* CQVFeed::GetRecord() {
  return GetObjectFeed();
}

const ObjectFeed* CQVFeed::GetObjectFeed() {
  if (m_ownCopy) return m_ownCopy.get();
  std::shared_ptr<CQVBoard> board = m_board.lock();
  return board ? FindRecord(board->GetContent().feeds()) : nullptr;
}

void CQVFeed::SetUserFavorite(const UserFavorite* favorite) {
  // Copied, so the caller's message may go away or change afterwards without altering the mark.
  m_favorite = favorite ? std::make_unique<UserFavorite>(*favorite) : nullptr;
}

void CQVFeed::SetUserMentionMe(const UserMentionMe* mention) {
  m_mention = mention ? std::make_unique<UserMentionMe>(*mention) : nullptr;
}

bool CQVFeed::IsUserFavorite() const { return m_favorite && m_favorite->sequence() != 0; }

bool CQVFeed::IsDisplayable() {
  const ObjectFeed* record = GetObjectFeed();
  return record && !record->is_deleted() && record->type() > 0;
}
