/*
 * Finds the message behind one activity and decides from it whether lists show the activity.
 * GetObjectFeed prefers the own copy and otherwise looks the record up in the board's content on
 * each call, so a content change is seen at the next read. GetSnapshot and GetFeedType turn a
 * missing message into an empty board and type 0, which lets the deletion tests run without null
 * checks. IsDisplayable combines those tests with rules per type.
 */
#include "core/feed/CQVFeed.h"

#include "boarddef.pb.h"
#include "core/board/IQVBoardHost.h"
#include "core/feed/CQVFeedLookup.h"

CQVFeed::CQVFeed(std::weak_ptr<IQVBoardHost> board, uint64_t sequence, std::string client_uuid)
    : CQVBoardRecordItem(sequence, std::move(client_uuid)), m_board(std::move(board)) {}

// The key stays 0 and empty until SetObjectFeed supplies the real one; meanwhile a non-null own
// copy answers every read of the message.
CQVFeed::CQVFeed(std::weak_ptr<IQVBoardHost> board, std::shared_ptr<ObjectFeed> own_copy)
    : CQVBoardRecordItem(0, std::string()), m_board(std::move(board)), m_ownCopy(std::move(own_copy)) {}

CQVFeed::~CQVFeed() {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  if (!board || board->IsInnerBoard()) return;
  m_feedUsers.clear();
  // The board holds these objects under their ids, so dropping the map alone would leave them
  // registered there.
  for (const auto& [id, message] : m_relatedObjects) board->RemoveItemObjectById(id);
  m_relatedObjects.clear();
  // The cached meeting entry is left in the signed-in user's items: for a live
  // meeting it is the user's own board-list entry, and the entry made for a
  // meeting is shared by every activity of it and by the flows.
}

void CQVFeed::ReleaseLinks() {
  m_flow.reset();
  CQVBoardRecordItem::ReleaseLinks();
}

const google::protobuf::Message* CQVFeed::GetRecord() {
  return GetObjectFeed();
}

const ObjectFeed* CQVFeed::GetObjectFeed() {
  if (m_ownCopy) return m_ownCopy.get();
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  return board ? FindRecord(board->GetContent().feeds()) : nullptr;
}

void CQVFeed::SetObjectFeed(const ObjectFeed* feed) {
  if (!feed) return;
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  SetRecordKey(feed->sequence(), feed->client_uuid());
  // The own copy must go before the check below, because GetObjectFeed would return it ahead of
  // the content's record. That check compares addresses: an equal message stored elsewhere is
  // still copied.
  m_ownCopy.reset();
  // A message the content does not hold (yet) is kept as the activity's own.
  if (!board || GetObjectFeed() != feed) m_ownCopy = std::make_shared<ObjectFeed>(*feed);
  IQVBoardHost::RebaseFileFlowOnPage(m_flow, feed->board(), board.get());
}

const Board& CQVFeed::GetSnapshot() {
  const ObjectFeed* feed = GetObjectFeed();
  return feed ? feed->board() : Board::default_instance();
}

uint64_t CQVFeed::GetFeedType() {
  const ObjectFeed* feed = GetObjectFeed();
  return feed ? feed->type() : 0;
}

void CQVFeed::SetUserFavorite(const UserFavorite* favorite) {
  m_favorite = favorite ? std::make_unique<UserFavorite>(*favorite) : nullptr;
}

void CQVFeed::SetUserMentionMe(const UserMentionMe* mention) {
  m_mention = mention ? std::make_unique<UserMentionMe>(*mention) : nullptr;
}

bool CQVFeed::IsUserFavorite() const { return m_favorite && m_favorite->sequence() != 0; }

bool CQVFeed::IsViewTokenFeedAllowed(const IQVBoardHost& board, const ObjectFeed& feed) {
  if (feed.type() != FEED_VIEWTOKEN_CREATE && feed.type() != FEED_VIEWTOKEN_DELETE) return true;
  const Board& snapshot = feed.board();
  // The snapshot only says which token is meant; the user type is read from the board's current
  // token, so the activity is hidden once the content lacks that token.
  if (snapshot.view_tokens_size() == 0) return false;
  const BoardViewToken* token = feedlookup::FindBySequence(board.GetContent().view_tokens(), snapshot.view_tokens(0));
  if (!token) return false;
  const int user_type = token->actor_file_as().type();
  return user_type == USER_TYPE_SERVICE || user_type == USER_TYPE_BOT;
}

bool CQVFeed::IsDisplayable() {
  const ObjectFeed* feed = GetObjectFeed();
  // An activity whose message is gone or deleted is listed nowhere.
  if (!feed || feed->is_deleted() || feed->type() <= 0) return false;
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  if (board && !IsViewTokenFeedAllowed(*board, *feed)) return false;
  const int type = feed->type();
  // Once the meeting is deleted, only its schedule and cancel activities stay listed. While it
  // stands, only the rename is hidden.
  if (IsMeetDeleted()) {
    if (type >= FEED_SESSION_SCHEDULE && type <= FEED_SESSION_RENAME && type != FEED_SESSION_SCHEDULE &&
        type != FEED_SESSION_CANCEL) {
      return false;
    }
  } else if (type == FEED_SESSION_RENAME) {
    return false;
  }
  if (type == FEED_TODO_ATTACHMENT && IsTodoAttachmentDeleted()) return false;
  switch (type) {
    case FEED_PAGES_COMMENT_DELETE:
    case FEED_TODO_UPDATE:
    case FEED_TODO_DUE_DATE:
      return false;
    // The deletion is listed only for a comment made on the board itself. With original_comment
    // 42, say, it was a reply and is hidden; a snapshot without comments is listed.
    case FEED_BOARD_COMMENT_DELETE: {
      if (feed->board().comments_size() == 0) return true;
      const BoardComment& comment = feed->board().comments(0);
      return comment.original_comment() == 0 && comment.original_page_group().empty() &&
             comment.original_session() == 0 && comment.original_signature() == 0 &&
             comment.original_transaction() == 0;
    }
    default:
      return true;
  }
}

bool CQVFeed::IsMeetDeleted() {
  const int type = static_cast<int>(GetFeedType());
  const Board& snapshot = GetSnapshot();
  if (type < FEED_SESSION_SCHEDULE || type > FEED_SESSION_RENAME || snapshot.sessions_size() == 0) return false;
  if (std::shared_ptr<IQVBoardHost> board = m_board.lock()) {
    const BoardSession* session = feedlookup::FindBySequence(board->GetContent().sessions(), snapshot.sessions(0));
    // The board's session decides even when it says not deleted. The snapshot's flag counts only
    // when the board is gone or lacks the session.
    if (session) return session->is_deleted();
  }
  return snapshot.sessions(0).session().is_deleted();
}

bool CQVFeed::IsTodoAttachmentDeleted() {
  if (GetFeedType() != FEED_TODO_ATTACHMENT) return false;
  const Board& snapshot = GetSnapshot();
  // Only the first reference of the first to-do is tested; a snapshot without one counts as not
  // deleted.
  return snapshot.todos_size() > 0 && snapshot.todos(0).references_size() > 0 &&
         snapshot.todos(0).references(0).is_deleted();
}
