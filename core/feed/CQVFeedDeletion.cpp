// Whether the object an activity is about is gone from its board: the board
// and the to-do, file and flow lists hide such activities.
#include <algorithm>
#include <list>

#include "boarddef.pb.h"
#include "core/board/CQVBoardMessage.h"
#include "core/board/IQVBoardHost.h"
#include "core/comment/CQVComment.h"
#include "core/feed/CQVFeed.h"
#include "core/feed/CQVFeedLookup.h"
#include "core/file/CQVBoardResource.h"
#include "core/file/CQVFile.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/page/CQVPage.h"
#include "core/signature/CQVBoardSignature.h"
#include "core/workflow/CQVFlow.h"
#include "core/workflow/CQVReference.h"
#include "core/workflow/CQVTodo.h"

namespace {

using feedlookup::FindKeyed;
using feedlookup::IsGoneFrom;

// Gone when the first snapshot element has no live counterpart; gone too
// when the snapshot names none.
template <class T>
bool IsFirstGone(const google::protobuf::RepeatedPtrField<T>& snapshot,
                 const google::protobuf::RepeatedPtrField<T>& content) {
  // The empty test has to come first, since Get(0) on an empty field is out of range. The match is
  // by sequence alone; the client uuid plays no part.
  return snapshot.empty() || IsGoneFrom(content, snapshot.Get(0).sequence());
}

// A to-do's reference that shows nothing any more: every file and page it
// names is gone from the board (its own message may still name them).
bool CarriesNothingLive(CQVReference& reference) {
  // std::all_of is true for an empty list, so a reference that yields neither files nor pages
  // counts as carrying nothing. One live item is enough for false: two deleted files and one live
  // page still show something.
  std::list<CQVFilePtr> files;
  std::list<CQVPagePtr> pages;
  reference.GetReferencedFiles(files);
  reference.GetReferencedPages(pages);
  return std::all_of(files.begin(), files.end(), [](const CQVFilePtr& file) { return file->IsDeleted(); }) &&
         std::all_of(pages.begin(), pages.end(), [](const CQVPagePtr& page) { return page->IsDeleted(); });
}

// Looks for anything left to show, in order: a live page, then the snapshot's first resource. Only
// when both fail is the activity gone, so the early return for a live page must stay ahead of the
// resource tests.
bool IsPagesActivityDeleted(IQVBoardHost* board, const ObjectFeed& feed) {
  const Board& snapshot = feed.board();
  const Board& content = board->GetContent();
  for (const BoardPage& page : snapshot.pages()) {
    const BoardPage* live = FindKeyed(content.pages(), page.sequence(), page.client_uuid());
    // A single live page keeps the whole activity: of three pages with two deleted, the third ends
    // the search with false.
    if (live && !live->is_deleted()) return false;
  }
  CQVBoardResourcePtr resource = CQVFeed::FindSnapshotResource(board, feed);
  const BoardResource* record = resource ? resource->GetBoardResource() : nullptr;
  // A PDF made of the board does not hold the activity up by itself: once no page is live, this
  // type counts as gone whatever the state of its record.
  if (!record || record->is_deleted() || record->type() == BOARD_RESOURCE_BOARD_AS_PDF) return true;
  // Pages made from an image are the image: with them gone it is gone too.
  if (snapshot.pages_size() > 0 && record->content_type().rfind("image/", 0) == 0) return true;
  // The record is looked up again in the board's content by its own key, so the answer follows
  // what the content holds now.
  const BoardResource* live = FindKeyed(content.resources(), record->sequence(), record->client_uuid());
  return !live || live->is_deleted();
}

// A snapshot that names no page, or a page without a comment, answers false here: with nothing to
// check, the activity stays. Otherwise the page is tested first, because its comments go with it.
bool IsPageCommentDeleted(const Board& snapshot, const Board& content) {
  if (snapshot.pages_size() == 0) return false;
  const BoardPage& left = snapshot.pages(0);
  const BoardPage* page = FindKeyed(content.pages(), left.sequence(), left.client_uuid());
  if (!page || page->is_deleted()) return true;
  if (left.comments_size() == 0) return false;
  const BoardComment* comment =
      FindKeyed(page->comments(), left.comments(0).sequence(), left.comments(0).client_uuid());
  if (!comment) return true;
  // An answer goes with the comment it answers. If comment 9 has original_comment 4 and 4 is
  // deleted on the same page, 9 counts as gone although it is not marked deleted itself.
  if (comment->original_comment() != 0 && IsGoneFrom(page->comments(), comment->original_comment())) return true;
  return comment->is_deleted();
}

// A board comment is gone with the object it answers, judged by the first of
// its answer fields that is set.
bool IsBoardCommentDeleted(IQVBoardHost* board, const Board& snapshot, const Board& content) {
  if (snapshot.comments_size() == 0) return true;
  const BoardComment& left = snapshot.comments(0);
  const BoardComment* comment = FindKeyed(content.comments(), left.sequence(), left.client_uuid());
  if (!comment || comment->is_deleted()) return true;
  // The file is named by a string key, so it is asked for with sequence 0 and that key; the
  // comment stays as long as the board returns a file.
  if (!comment->original_page_group().empty()) return !board->GetFile(0, comment->original_page_group());
  // From here the first non-zero field decides and the later ones are not read: with
  // original_signature 5 and original_comment 8, only signature 5 is looked up.
  if (comment->original_signature() != 0) return IsGoneFrom(content.signatures(), comment->original_signature());
  if (comment->original_session() != 0) return IsGoneFrom(content.sessions(), comment->original_session());
  if (comment->original_comment() != 0) return IsGoneFrom(content.comments(), comment->original_comment());
  if (comment->original_transaction() != 0) {
    return IsGoneFrom(content.transactions(), comment->original_transaction());
  }
  return false;
}

bool IsRenamedFileDeleted(const Board& snapshot, const Board& content) {
  if (snapshot.page_groups_size() == 0 && snapshot.folders_size() == 0) return true;
  const BoardPageGroup* file = snapshot.page_groups_size() > 0 ? &snapshot.page_groups(0) : nullptr;
  const BoardFolder* holder = nullptr;
  if (snapshot.folders_size() > 0) {
    // Once the snapshot has folders, the file is taken from them and the top-level page group
    // chosen above is dropped. If the folders yield no file, the pointer stays null and the
    // activity counts as gone.
    file = nullptr;
    CQVBoardMessage::GetFirstFileAndFolder(snapshot, &file, &holder);
  }
  if (!file) return true;
  const auto& files = holder ? holder->files() : content.page_groups();
  const BoardPageGroup* live = FindKeyed(files, file->sequence(), file->client_uuid());
  return !live || live->is_deleted();
}

}  // namespace

// Only the first snapshot resource is considered. The result may be marked deleted, so callers
// test that themselves, as IsPagesActivityDeleted does.
CQVBoardResourcePtr CQVFeed::FindSnapshotResource(IQVBoardHost* board, const ObjectFeed& feed) {
  const Board& snapshot = feed.board();
  if (!board || snapshot.resources_size() == 0) return nullptr;
  return board->GetResource(snapshot.resources(0).sequence(), snapshot.resources(0).client_uuid());
}

// Judges by message and board alone, without a CQVFeed object. A deleted activity or a missing
// board counts as gone before the type is looked at, which is why the helpers called below can use
// the board unchecked.
bool CQVFeed::IsFeedObjectDeleted(IQVBoardHost* board, const ObjectFeed& feed) {
  if (feed.is_deleted() || !board) return true;
  const Board& snapshot = feed.board();
  const Board& content = board->GetContent();
  switch (feed.type()) {
    case FEED_TRANSACTION_CREATE:
    case FEED_TRANSACTION_UPDATE:
    case FEED_TRANSACTION_STEP_SUBMIT:
      return IsFirstGone(snapshot.transactions(), content.transactions());
    case FEED_SIGNATURE_STATUS_UPDATE:
    case FEED_SIGNATURE_RENAME:
      return IsFirstGone(snapshot.signatures(), content.signatures());
    case FEED_SESSION_RESCHEDULE:
    case FEED_SESSION_START:
    case FEED_SESSION_RENAME:
      return IsFirstGone(snapshot.sessions(), content.sessions());
    case FEED_PAGES_CREATE:
    case FEED_PAGES_CREATE_WITH_ANNOTATION:
    case FEED_PAGES_ANNOTATION:
    case FEED_PAGES_UPDATE:
    case FEED_EMAIL_RECEIVE:
      return IsPagesActivityDeleted(board, feed);
    case FEED_PAGES_COMMENT:
      return IsPageCommentDeleted(snapshot, content);
    case FEED_BOARD_COMMENT:
      return IsBoardCommentDeleted(board, snapshot, content);
    case FEED_PAGES_RENAME:
      return IsRenamedFileDeleted(snapshot, content);
    default:
      if (IsTodoFeedType(feed.type())) {
        return IsTodoFeedObjectDeleted(board, feed);
      }
      // A type with no case here that is no to-do type counts as still there, so a new kind of
      // activity stays visible until a case is added.
      return false;
  }
}

bool CQVFeed::IsTodoFeedObjectDeleted(IQVBoardHost* board, const ObjectFeed& feed) {
  const Board& snapshot = feed.board();
  if (snapshot.todos_size() == 0) return true;
  // This activity reports the removal itself, so a missing to-do must not hide it. The test has to
  // precede the look-up below, which would answer true.
  if (feed.type() == FEED_TODO_DELETE) return false;
  const BoardTodo& left = snapshot.todos(0);
  CQVTodoPtr todo = board ? board->GetTodo(left.sequence(), left.client_uuid()) : nullptr;
  const BoardTodo* current = todo ? todo->GetCurrentTodo() : nullptr;
  if (!current || current->is_deleted()) return true;
  const Board& content = board->GetContent();
  switch (feed.type()) {
    case FEED_TODO_COMMENT: {
      const BoardTodo* live = FindKeyed(content.todos(), left.sequence(), left.client_uuid());
      if (!live || live->is_deleted()) return true;
      if (left.comments_size() == 0) return false;
      const BoardComment* comment = FindKeyed(live->comments(), left.comments(0).sequence(), std::string());
      // A comment that is not found leaves the activity in place; only one found and marked
      // deleted hides it.
      return comment && comment->is_deleted();
    }
    case FEED_TODO_ATTACHMENT: {
      if (left.references_size() == 0) return true;
      const BoardReference& wanted = left.references(0);
      CQVReferencePtr reference = todo->GetReference(wanted.sequence(), wanted.client_uuid());
      return !reference || CarriesNothingLive(*reference);
    }
    default:
      return false;
  }
}

// Works in two stages: the objects this activity resolves for itself are tested for a deleted
// mark, then the board's content is consulted through IsFeedObjectDeleted. The first stage can
// only answer true; finding nothing there decides nothing.
bool CQVFeed::IsObjectDeleted() {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  const ObjectFeed* feed = GetObjectFeed();
  if (!board || !feed) return true;
  // A null record is not taken as deleted, so an object that fails to resolve, or a failed
  // dynamic_cast below, moves on to the final test.
  const auto gone = [](const auto* record) { return record && record->is_deleted(); };
  const int type = feed->type();
  const Board& snapshot = feed->board();
  if (type == FEED_PAGES_COMMENT) {
    CQVCommentPtr comment = GetPageComment();
    if (comment && gone(comment->GetBoardComment())) return true;
  } else if (type == FEED_BOARD_COMMENT) {
    CQVCommentPtr comment = GetBoardComment();
    if (comment && gone(comment->GetBoardComment())) return true;
  } else if (IsTodoFeedType(type) && snapshot.todos_size() > 0) {
    CQVTodoPtr todo = board->GetTodo(snapshot.todos(0).sequence(), snapshot.todos(0).client_uuid());
    if (todo && type == FEED_TODO_COMMENT) {
      CQVCommentPtr comment = GetTodoComment();
      if (comment && gone(comment->GetBoardComment())) return true;
    } else if (todo && type != FEED_TODO_DELETE && gone(todo->GetCurrentTodo())) {
      return true;
    }
  } else if (type == FEED_SIGNATURE_STATUS_UPDATE || type == FEED_SIGNATURE_RENAME) {
    CQVBoardSignaturePtr signature = GetFeedSignatureFile();
    if (signature && gone(dynamic_cast<const BoardSignature*>(signature->GetRecord()))) return true;
  }
  // An activity with sequence 0 skips the content check, so only the marks tested above can make
  // it gone.
  return GetSequence() != 0 && IsFeedObjectDeleted(board.get(), *feed);
}

bool CQVFeed::IsTodoAttachmentContentDeleted() {
  if (GetFeedType() != FEED_TODO_ATTACHMENT) return false;
  CQVReferencePtr reference = GetTodoReference();
  // Without a reference the answer is false, whereas IsTodoFeedObjectDeleted treats a missing
  // reference as gone.
  return reference && CarriesNothingLive(*reference);
}

// Only adds links, from this activity to each file and page of its to-do reference;
// ClearReferences is what undoes them. GetProperty calls it once, on the first property read.
void CQVFeed::UpdateReferences() {
  if (GetFeedType() != FEED_TODO_ATTACHMENT || !m_board.lock()) return;
  CQVReferencePtr reference = GetTodoReference();
  if (!reference) return;
  std::list<CQVFilePtr> files;
  std::list<CQVPagePtr> pages;
  reference->GetReferencedFiles(files);
  reference->GetReferencedPages(pages);
  const QVItemObjectPtr self = shared_from_this();
  for (const CQVFilePtr& file : files) LinkObjects(self, file);
  for (const CQVPagePtr& page : pages) LinkObjects(self, page);
}

void CQVFeed::ClearReferences() {
  const QVItemObjectPtr self = shared_from_this();
  // The loop runs over a copy, so UnlinkObjects may change m_References without invalidating the
  // iterator.
  const ItemMap references = m_References;
  for (const auto& [id, item] : references) UnlinkObjects(self, item);
}

void CQVFeed::OnReferencedObjectUpdated(QVItemObjectPtr item, bool removed) {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  if (!item || !board) return;
  if (GetFeedType() != FEED_TODO_ATTACHMENT) {
    // The activity changes with what it concerns, or leaves with it.
    std::vector<JsonValuePtr> events;
    // Board and flow append to the same vector, which is posted once after both have run.
    board->NotifyFeedUpdate(shared_from_this(), removed, events);
    if (CQVFlowPtr flow = GetFlow()) flow->NotifyActivityChanged(shared_from_this(), removed, events);
    QVCoreServices::PostAll(events);
    return;
  }
  CQVTodoPtr todo = GetTodo();
  if (!todo) return;
  // For an attachment the removed flag is not consulted; what is left decides. With two files and
  // one deleted, the to-do gets an update, and only when the last live item goes does it get a
  // delete.
  if (IsTodoAttachmentContentDeleted()) {
    todo->OnActivityDelete(shared_from_this());
  } else {
    todo->OnActivityUpdate(shared_from_this());
  }
}
