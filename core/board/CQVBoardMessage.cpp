/*
 * Writes and reads board messages that hold just enough to point at one thing. Writing starts from
 * an item object: its class picks the field, and its sequence and client uuid are copied in,
 * nested under a page or a folder path where the thing lives in one. Reading goes the other way,
 * finding the first file or the innermost folder, or telling which kind of object a message names
 * by testing its fields in a fixed order. Pointers handed out by the readers point into the
 * message passed in, so that message must outlive them.
 */
#include "core/board/CQVBoardMessage.h"

#include <algorithm>
#include <string>
#include <vector>

#include "boarddef.pb.h"
#include "core/board/IQVBoardHost.h"
#include "core/comment/CQVComment.h"
#include "core/file/CQVFile.h"
#include "core/file/CQVFolder.h"
#include "core/interfaces/IQVObjectHost.h"
#include "core/object/QVContentKit.h"
#include "core/page/CQVPage.h"
#include "core/useritems/CQVUserBoard.h"

namespace {

// Writes the two keys an item is known by and returns the record, so that calls can be nested. An
// empty client uuid is left unset rather than written as an empty text, which keeps the message
// minimal.
template <class Record>
Record* Named(Record* record, const QVItemObjectPtr& item) {
  record->set_sequence(item->GetSequence());
  if (!item->GetClientUuid().empty()) record->set_client_uuid(item->GetClientUuid());
  return record;
}

// The session sequence a meeting entry goes by: the given one, else that of
// the session of the entry's board in the original board's content, else
// the entry's own.
uint64_t MeetSessionSequence(CQVUserBoard& entry, const BoardSession& first, uint64_t sequence) {
  const std::string& original_id = first.session().original_board_id();
  IQVObjectHost* manager = IQVObjectHost::Current();
  if (!original_id.empty() && manager) {
    auto original = std::dynamic_pointer_cast<IQVBoardHost>(manager->GetObjectById(original_id));
    const std::string board_id = entry.GetBoardId();
    // If the original board is not at hand, or is no board host, the passed sequence stays as it
    // is.
    if (original) {
      for (const BoardSession& session : original->GetContent().sessions()) {
        // A match replaces the passed sequence, and as the loop runs on, the last matching session
        // decides. With 0 passed in and session 7 holding the entry's board, the result is 7.
        if (session.session().board_id() == board_id) sequence = session.sequence();
      }
    }
  }
  // Sequence 0 means that none was found, and only then does the entry's own session decide.
  return sequence ? sequence : first.sequence();
}

// The entry must have a user board, which is read without a check. An entry whose board has no
// session adds nothing to the message.
void AddMeetSession(Board* board, CQVUserBoard& entry, uint64_t sequence) {
  const Board& entry_board = entry.GetUserBoard()->board();
  if (entry_board.sessions_size() == 0) return;
  const BoardSession& first = entry_board.sessions(0);
  BoardSession* session = board->add_sessions();
  session->set_sequence(MeetSessionSequence(entry, first, sequence));
  // Session key and board id go in together or not at all; without a key the session is named by
  // its sequence alone.
  if (!first.session().session_key().empty()) {
    session->mutable_session()->set_session_key(first.session().session_key());
    session->mutable_session()->set_board_id(entry.GetBoardId());
  }
}

void AddFile(Board* board, CQVFile& file, const QVItemObjectPtr& item) {
  BoardFolder* innermost = nullptr;
  // For a file without a parent folder this returns at once and leaves innermost null, which then
  // sends the file to the top-level page groups.
  CQVBoardMessage::BuildFolderPath(file.GetParent(), &innermost, board);
  Named(innermost ? innermost->add_files() : board->add_page_groups(), item);
}

void AddComment(Board* board, CQVComment& comment, const QVItemObjectPtr& item) {
  if (comment.GetKind() == CQVComment::kBoardComment) {
    Named(board->add_comments(), item);
    return;
  }
  CQVPagePtr page = comment.GetPage();
  // A comment of another kind, or one whose page is gone, adds nothing. The test comes before
  // add_pages, so no page is left behind without its comment.
  if (comment.GetKind() != CQVComment::kPositionComment || !page) return;
  Named(Named(board->add_pages(), page)->add_comments(), item);
}

// Whether the page of the message holds, in the board's content, its first
// comment as a position comment.
bool NamesPositionComment(const Board& board, IQVBoardHost* container) {
  // The caller must have made sure that there is a first page and that it has a comment, as both
  // are read by index.
  const BoardPage& named = board.pages(0);
  CQVPagePtr page = container ? container->GetPage(named.sequence(), named.client_uuid()) : nullptr;
  const BoardPage* record = page ? page->GetBoardPage() : nullptr;
  if (!record) return false;
  const BoardComment& first = named.comments(0);
  // The sequence is tried first, and the client uuid serves when there is no sequence or it is not
  // found. A comment made locally can thus be recognised before it has a sequence.
  const BoardComment* comment = first.sequence() ? CProtoBase::GetObjectFromRepeatedObjects(record->comments(),
                                                                                           first.sequence())
                                                 : nullptr;
  if (!comment) {
    comment = CProtoBase::GetObjectFromRepeatedObjectsByKey(record->comments(), first.client_uuid(),
                                                            &BoardComment::client_uuid);
  }
  return comment && comment->is_position_comment();
}

}  // namespace

std::list<CQVFolderPtr> CQVBoardMessage::GetFolderChain(const CQVFolderPtr& folder) {
  return CQVFolder::GetChain(folder);
}

void CQVBoardMessage::BuildFolderPath(const CQVFolderPtr& folder, BoardFolder** innermost, Board* board) {
  // An early return leaves the caller's pointer untouched, so it has to be set to null beforehand.
  if (!folder || !board) return;
  std::vector<uint64_t> sequences;
  // The chain runs outermost first, and the nesting relies on that order: 30, 31, 32 puts 32
  // inside 31 inside 30.
  for (const CQVFolderPtr& level : GetFolderChain(folder)) sequences.push_back(level->GetSequence());
  BoardFolder* built = qvkit::BuildFolderPath(sequences, board);
  if (innermost) *innermost = built;
}

void CQVBoardMessage::GetInnermostFolder(const Board& board, const BoardFolder** folder) {
  for (const BoardFolder& top : board.folders()) {
    // The walk starts at the top folder itself, so one without sub-folders is its own innermost
    // folder.
    const BoardFolder* deepest = &top;
    while (deepest->folders_size() > 0) deepest = &deepest->folders(0);
    *folder = deepest;
  }
}

void CQVBoardMessage::FindFirstFileInFolder(const BoardFolder& folder, const BoardPageGroup** file,
                                            const BoardFolder** holder) {
  // Files directly in the folder win over those further down, and the sub-folders are then not
  // visited at all.
  if (folder.files_size() > 0) {
    *file = &folder.files(0);
    *holder = &folder;
    return;
  }
  // Each sub-folder with a file overwrites the outputs of the one before, while one without files
  // leaves them alone.
  for (const BoardFolder& sub : folder.folders()) FindFirstFileInFolder(sub, file, holder);
}

void CQVBoardMessage::GetFirstFile(const Board& board, const BoardPageGroup** file) {
  const BoardFolder* holder = nullptr;
  GetFirstFileAndFolder(board, file, &holder);
}

void CQVBoardMessage::GetFirstFileAndFolder(const Board& board, const BoardPageGroup** file,
                                            const BoardFolder** holder) {
  // A top-level file settles the search before any folder is looked at.
  if (board.page_groups_size() > 0) {
    *file = &board.page_groups(0);
    return;
  }
  for (const BoardFolder& top : board.folders()) FindFirstFileInFolder(top, file, holder);
}

void CQVBoardMessage::AddItemObjectToBoard(Board* board, const QVItemObjectPtr& item, uint64_t session_sequence) {
  if (!board || !item) return;
  // The class name decides both the field and the cast, so each name must go with the class it is
  // cast to. An item of a class not listed here, such as a folder, leaves the board unchanged.
  const std::string name = item->GetClassName();
  if (name == "CQVPage") {
    Named(board->add_pages(), item);
  } else if (name == "CQVComment") {
    AddComment(board, static_cast<CQVComment&>(*item), item);
  } else if (name == "CQVBoardSignature") {
    board->add_signatures()->set_sequence(item->GetSequence());
  } else if (name == "CQVUserBoard") {
    AddMeetSession(board, static_cast<CQVUserBoard&>(*item), session_sequence);
  } else if (name == "CQVFile") {
    AddFile(board, static_cast<CQVFile&>(*item), item);
  } else if (name == "CQVTransaction") {
    board->add_transactions()->set_sequence(item->GetSequence());
  }
}

// The first test that holds decides, so the order matters when a message has several fields: one
// with a session and a page counts as a session. Files are searched for only when there are no
// pages.
CQVFlowBaseObjectType CQVBoardMessage::GetFlowBaseObjectType(const Board& board, IQVBoardHost* container) {
  if (board.sessions_size() > 0) return FLOW_BASE_OBJECT_SESSION;
  if (board.signatures_size() > 0) return FLOW_BASE_OBJECT_SIGNATURE;
  if (board.comments_size() > 0) return FLOW_BASE_OBJECT_COMMENT;
  if (board.transactions_size() > 0) return FLOW_BASE_OBJECT_TRANSACTION;
  if (board.pages_size() == 0) {
    const BoardPageGroup* file = nullptr;
    GetFirstFile(board, &file);
    return file ? FLOW_BASE_OBJECT_FILE : FLOW_BASE_OBJECT_NONE;
  }
  if (board.pages(0).comments_size() == 0) return FLOW_BASE_OBJECT_PAGE;
  // If the page or the comment cannot be resolved, or the comment is not a position comment, the
  // message still names its page.
  return NamesPositionComment(board, container) ? FLOW_BASE_OBJECT_POSITION_COMMENT : FLOW_BASE_OBJECT_PAGE;
}
