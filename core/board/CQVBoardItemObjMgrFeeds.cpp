// The item manager's activity lists of one object: a file's, a comment's, a
// to-do's, a signature document's, a meeting's and a transaction's, each from
// one walk over the board's activities, newest first.
#include <algorithm>
#include <iterator>

#include "boarddef.pb.h"
#include "core/board/CQVBoardItemObjMgr.h"
#include "core/board/CQVBoardMessage.h"
#include "core/board/IQVBoardHost.h"
#include "core/comment/CQVComment.h"
#include "core/feed/CQVFeed.h"
#include "core/file/CQVFile.h"
#include "core/signature/CQVBoardSignature.h"
#include "core/workflow/CQVTodo.h"
#include "core/workflow/CQVTransaction.h"

namespace {

// The feed types that concern a file.
bool IsFileFeedType(int type) {
  // The two board comment types belong here because a board comment can name a file through its
  // original_page_group. Passing this test only makes a record a candidate: GetFileFeeds still
  // checks which file it concerns.
  switch (type) {
    case FEED_PAGES_CREATE: case FEED_PAGES_CREATE_WITH_ANNOTATION: case FEED_PAGES_ANNOTATION:
    case FEED_PAGES_UPDATE: case FEED_PAGES_COMMENT: case FEED_PAGES_POSITION_COMMENT:
    case FEED_PAGES_COMMENT_DELETE: case FEED_PAGES_RENAME: case FEED_PAGES_RECYCLE: case FEED_PAGES_MOVE:
    case FEED_EMAIL_RECEIVE: case FEED_BOARD_COMMENT: case FEED_BOARD_COMMENT_DELETE:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Returns an empty list when the board is gone or the file is null. Otherwise the records are read
// from the last to the first and kept when their board snapshot points at this file, by its own
// ids, its original resource, a comment or a page.
std::vector<CQVFeedPtr> CQVBoardItemObjMgr::GetFileFeeds(const CQVFilePtr& file, bool create) {
  std::vector<CQVFeedPtr> feeds;
  IQVBoardHostPtr board = m_board.lock();
  if (!board || !file) return feeds;
  const uint64_t sequence = file->GetRecordSequence();
  const std::string& client_uuid = file->GetRecordClientUuid();
  const uint64_t original = file->GetOriginalSequence();
  std::vector<uint64_t> pages;
  if (auto listed = m_filePages.find(client_uuid); listed != m_filePages.end()) {
    for (const PageKey& key : listed->second) {
      // A page without a sequence is left out, since 0 is also what a snapshot page with no
      // sequence reads as, and the two would match.
      if (key.sequence != 0) pages.push_back(key.sequence);
    }
  }
  const auto& records = board->GetContent().feeds();
  // The index is signed and starts at size minus one, so an empty record list gives -1 and the
  // loop never runs.
  for (int i = records.size() - 1; i >= 0; --i) {
    const ObjectFeed& record = records.Get(i);
    const int type = record.type();
    if (!IsFileFeedType(type)) continue;
    const Board& snapshot = record.board();
    // These three types are matched by the file or resource in the snapshot; the other accepted
    // types are matched by their first comment or first page.
    const bool of_file = type == FEED_PAGES_CREATE || type == FEED_PAGES_RENAME || type == FEED_EMAIL_RECEIVE;
    bool match = false;
    if (of_file) {
      const BoardPageGroup* group = nullptr;
      const BoardFolder* holder = nullptr;
      CQVBoardMessage::GetFirstFileAndFolder(snapshot, &group, &holder);
      // Unset ids read as 0 or empty, so each comparison first requires a real value; otherwise a
      // file without a sequence would match a group without one. The last alternative covers a
      // snapshot that carries the resource: a file with original 80 matches when the first
      // resource is 80.
      match = (group && ((sequence != 0 && group->sequence() == sequence) ||
                         (!client_uuid.empty() && group->client_uuid() == client_uuid))) ||
              (original != 0 && snapshot.resources_size() > 0 && snapshot.resources(0).sequence() == original);
    } else if (snapshot.comments_size() > 0 && !client_uuid.empty() &&
               snapshot.comments(0).original_page_group() == client_uuid) {
      // A first comment that names another file does not end the test: the chain goes on to the
      // snapshot's first page.
      match = true;
    } else if (snapshot.pages_size() > 0) {
      match = std::find(pages.begin(), pages.end(), snapshot.pages(0).sequence()) != pages.end();
    }
    if (!match) continue;
    // A record for which GetFeed yields nothing is left out of the list, but it still ends the
    // walk below if it is the creation.
    if (CQVFeedPtr feed = GetFeed(record.sequence(), std::string(), create)) feeds.push_back(feed);
    // The file's creation ends its history; a rename does not.
    if (type == FEED_PAGES_CREATE || type == FEED_EMAIL_RECEIVE) break;
  }
  return feeds;
}

namespace {

using Subject = CQVBoardItemObjMgr::FeedListSubject;

// The pointer serves only to choose the overload by type and is never read, so GetObjectFeeds can
// pass null.
CQVObjectFeedRule::Kind FeedListKindOf(const CQVComment*) { return CQVObjectFeedRule::kComment; }
CQVObjectFeedRule::Kind FeedListKindOf(const CQVTodo*) { return CQVObjectFeedRule::kTodo; }
CQVObjectFeedRule::Kind FeedListKindOf(const CQVBoardSignature*) { return CQVObjectFeedRule::kSignature; }
CQVObjectFeedRule::Kind FeedListKindOf(const CQVTransaction*) { return CQVObjectFeedRule::kTransaction; }

// The callback holds its own shared pointer, so the comment lives as long as the subject. The
// creation time of 0 can never be greater than a record's, so such a subject is not closed by age.
Subject FeedListSubjectOf(const CQVCommentPtr& comment) {
  return {comment->GetRecordSequence(), 0, [comment](const CQVFeedPtr& feed) { comment->SetFeed(feed); }};
}

Subject FeedListSubjectOf(const CQVTodoPtr& todo) {
  return {todo->GetRecordSequence(), 0, [todo](const CQVFeedPtr& feed) { todo->SetBaseObjectFeed(feed); }};
}

// There is no callback, so a signature's creation activity is listed but not handed to the object.
// A missing record gives time 0, which keeps the age rule from closing the list.
Subject FeedListSubjectOf(const CQVBoardSignaturePtr& signature) {
  const BoardSignature* record = signature->GetBoardSignature();
  return {signature->GetRecordSequence(), record ? record->created_time() : 0, nullptr};
}

Subject FeedListSubjectOf(const CQVTransactionPtr& transaction) {
  const BoardTransaction* record = transaction->GetBoardTransaction();
  return {transaction->GetRecordSequence(), record ? record->created_time() : 0,
          [transaction](const CQVFeedPtr& feed) { transaction->SetFeed(feed); }};
}

}  // namespace

// The result refers into the given map, or to a shared empty list when the sequence has no entry.
// The caller must keep the map alive or copy the list at once.
const std::vector<CQVFeedPtr>& CQVBoardItemObjMgr::FeedsOf(const FeedLists& lists, uint64_t sequence) {
  static const std::vector<CQVFeedPtr> none;
  auto it = lists.find(sequence);
  return it == lists.end() ? none : it->second;
}

// Serves all subjects in one pass and stops as soon as none is open. An object with no activity
// gets no entry in the map, which FeedsOf turns into an empty list.
CQVBoardItemObjMgr::FeedLists CQVBoardItemObjMgr::WalkObjectFeeds(
    CQVObjectFeedRule::Kind kind, const std::vector<FeedListSubject>& subjects, bool create) {
  FeedLists lists;
  IQVBoardHostPtr board = m_board.lock();
  if (!board) return lists;
  const CQVObjectFeedRule& rule = CQVObjectFeedRule::Of(kind);
  // The subjects whose lists are still open, and, for the kinds that stop
  // at age, the same by their creation times.
  std::unordered_map<uint64_t, const FeedListSubject*> open;
  std::multimap<uint64_t, uint64_t> by_age;
  for (const FeedListSubject& subject : subjects) {
    // A repeated sequence keeps its first subject, so only that one's callback can run. The stored
    // pointers refer into the caller's vector, which outlives the walk.
    if (subject.sequence == 0 || !open.emplace(subject.sequence, &subject).second) continue;
    if (rule.StopsAtAge()) by_age.emplace(subject.created_time, subject.sequence);
  }
  const auto& records = board->GetContent().feeds();
  for (int i = records.size() - 1; i >= 0 && !open.empty(); --i) {
    const ObjectFeed& record = records.Get(i);
    if (!rule.HasType(record.type())) continue;
    // The first activity of the kind older than an object ends its list,
    // whichever object the activity names.
    while (!by_age.empty() && std::prev(by_age.end())->first > record.created_time()) {
      open.erase(std::prev(by_age.end())->second);
      by_age.erase(std::prev(by_age.end()));
    }
    for (const CQVObjectFeedRule::Named& named : rule.Names(record)) {
      // One record may name several objects, so each name is looked up separately; closed objects
      // and those not asked for are passed over.
      auto subject = named.sequence != 0 ? open.find(named.sequence) : open.end();
      if (subject == open.end()) continue;
      CQVFeedPtr feed = GetFeed(record.sequence(), record.client_uuid(), create);
      if (feed) lists[named.sequence].push_back(feed);
      if (!named.creation) continue;
      // A creation not built as an object leaves what its object knows.
      if (feed && subject->second->take_creation) subject->second->take_creation(feed);
      // The erase comes last because the callback is reached through this iterator.
      open.erase(subject);
    }
  }
  return lists;
}

// Null objects are skipped. The kind comes from the static type alone, so an empty list of objects
// still selects a rule.
template <class Object>
CQVBoardItemObjMgr::FeedLists CQVBoardItemObjMgr::GetObjectFeeds(
    const std::vector<std::shared_ptr<Object>>& objects, bool create) {
  std::vector<FeedListSubject> subjects;
  for (const std::shared_ptr<Object>& object : objects) {
    if (object) subjects.push_back(FeedListSubjectOf(object));
  }
  return WalkObjectFeeds(FeedListKindOf(static_cast<const Object*>(nullptr)), subjects, create);
}

// The template's body is in this source file, so other sources can link only against the
// instantiations listed here. A further object type needs its own line, plus overloads of
// FeedListKindOf and FeedListSubjectOf.
template CQVBoardItemObjMgr::FeedLists CQVBoardItemObjMgr::GetObjectFeeds(
    const std::vector<CQVCommentPtr>&, bool);
template CQVBoardItemObjMgr::FeedLists CQVBoardItemObjMgr::GetObjectFeeds(
    const std::vector<CQVTodoPtr>&, bool);
template CQVBoardItemObjMgr::FeedLists CQVBoardItemObjMgr::GetObjectFeeds(
    const std::vector<CQVBoardSignaturePtr>&, bool);
template CQVBoardItemObjMgr::FeedLists CQVBoardItemObjMgr::GetObjectFeeds(
    const std::vector<CQVTransactionPtr>&, bool);

namespace {

template <class Object>
std::vector<CQVFeedPtr> FeedListOfOne(CQVBoardItemObjMgr& items, const std::shared_ptr<Object>& object, bool create) {
  if (!object) return {};
  // FeedsOf refers into a temporary map here. Returning by value copies the list before that
  // temporary ends with the statement.
  return CQVBoardItemObjMgr::FeedsOf(items.GetObjectFeeds(std::vector{object}, create), object->GetRecordSequence());
}

}  // namespace

std::vector<CQVFeedPtr> CQVBoardItemObjMgr::GetCommentFeeds(const CQVCommentPtr& comment, bool create) {
  return FeedListOfOne(*this, comment, create);
}

std::vector<CQVFeedPtr> CQVBoardItemObjMgr::GetTodoFeeds(const CQVTodoPtr& todo, bool create) {
  return FeedListOfOne(*this, todo, create);
}

std::vector<CQVFeedPtr> CQVBoardItemObjMgr::GetSignatureFeeds(const CQVBoardSignaturePtr& signature, bool create) {
  return FeedListOfOne(*this, signature, create);
}

std::vector<CQVFeedPtr> CQVBoardItemObjMgr::GetTransactionFeeds(const CQVTransactionPtr& transaction, bool create) {
  return FeedListOfOne(*this, transaction, create);
}

std::vector<CQVFeedPtr> CQVBoardItemObjMgr::GetSessionFeeds(const BoardSession* session, bool create) {
  if (!session) return {};
  // A session comes as a bare record, so its subject is built by hand: there is no object to take
  // the creation, and the creation time lets the age rule close the list.
  const FeedListSubject subject{session->sequence(), session->created_time(), nullptr};
  return FeedsOf(WalkObjectFeeds(CQVObjectFeedRule::kSession, {subject}, create), session->sequence());
}
