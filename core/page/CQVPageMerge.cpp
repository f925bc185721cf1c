// The page's comment, element and resource objects: built on first need,
// kept in step with the server's pushes and with refused changes, and the
// events and list updates that follow.
#include <algorithm>
#include <optional>
#include <utility>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/board/CQVNamedRecord.h"
#include "core/board/IQVBoardHost.h"
#include "core/board/IQVBoardItems.h"
#include "core/comment/CQVComment.h"
#include "core/feed/CQVFeed.h"
#include "core/file/CQVBoardResource.h"
#include "core/file/CQVFile.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/CQVObjectUpdateItem.h"
#include "core/object/CQVObjectUtility.h"
#include "core/page/CQVPage.h"
#include "core/page/CQVPageElement.h"
#include "core/reflection/CProtoBase.h"
#include "core/request/QVDetailCodes.h"

namespace {

using CommentUpdate = CQVObjectUpdateItem<CQVCommentPtr>;
using ElementUpdate = CQVObjectUpdateItem<CQVPageElementPtr>;

// The map key of a record: its sequence as decimal text once it has one, else its client uuid. A
// record with sequence 42 gives "42" whatever its uuid is, so the key of an object changes when
// its record gets a number; TakeObject makes that move.
template <class Record>
std::string KeyOf(const Record& record) {
  return record.sequence() != 0 ? std::to_string(record.sequence()) : record.client_uuid();
}

// The object of the record: under its sequence text, or under its client
// uuid, from where a numbered record's object moves to its sequence text.
template <class Map, class Record>
typename Map::mapped_type TakeObject(Map& map, const Record& record) {
  typename Map::mapped_type object;
  const std::string sequence = std::to_string(record.sequence());
  // Sequence 0 means no number yet, so the text "0" is not looked up.
  if (record.sequence() != 0) {
    if (auto found = map.find(sequence); found != map.end()) object = found->second;
  }
  if (record.client_uuid().empty()) return object;
  auto by_uuid = map.find(record.client_uuid());
  if (by_uuid == map.end()) return object;
  // When both keys hold an object, the one under the uuid wins and takes the place of the other.
  object = by_uuid->second;
  if (record.sequence() != 0) {
    // The erase ends by_uuid, so the object was copied out first. With sequence 42 and uuid "ab",
    // the entry "ab" goes and "42" holds the same object, which leaves pointers held elsewhere
    // valid.
    map.erase(by_uuid);
    map[sequence] = object;
  }
  return object;
}

// A record of the current page by sequence; null for 0 or none.
template <class Record>
const Record* FindBySequence(const google::protobuf::RepeatedPtrField<Record>& records, uint64_t sequence) {
  if (sequence == 0) return nullptr;
  // The scan over all records below runs only when this lookup finds nothing.
  if (const Record* found = CProtoBase::GetObjectFromRepeatedObjects(records, sequence)) return found;
  // Records a waiting change added after the sorted ones.
  for (const Record& record : records) {
    if (record.sequence() == sequence) return &record;
  }
  return nullptr;
}

using FeedUpdate = CQVObjectUpdateItem<CQVFeedPtr>;

// Compares pointers, not content. Several comments in one push can lead to the same activity,
// which is then listed once.
void AddOnce(std::vector<CQVFeedPtr>& feeds, const CQVFeedPtr& feed) {
  if (std::find(feeds.begin(), feeds.end(), feed) == feeds.end()) feeds.push_back(feed);
}

// An activity about a position comment or a reply to one.
bool IsPositionCommentFeed(CQVFeed& feed) {
  // Only the first comment of the first page in the snapshot decides. The size checks must come
  // first, because a repeated field may not be indexed past its end.
  const Board& snapshot = feed.GetSnapshot();
  return snapshot.pages_size() > 0 && snapshot.pages(0).comments_size() > 0 &&
         snapshot.pages(0).comments(0).is_position_comment();
}

}  // namespace

// Fills m_comments from the page's record on the first call; later calls return at once. From then
// on MergeComments and ReconcileComments keep the map in step, and they run only once the flag is
// set. The page must already be owned by a shared_ptr, since shared_from_this is used, so this
// can't be called from the constructor.
void CQVPage::LoadComments() {
  if (m_commentsBuilt) return;
  IQVBoardHostPtr board = m_board.lock();
  const BoardPage* page = GetBoardPage();
  // Without a board the flag stays unset and a later call tries again. With a board but no page
  // record the map counts as built and stays empty until a merge or a reconcile adds to it.
  if (!board) return;
  m_commentsBuilt = true;
  if (!page) return;
  for (const BoardComment& record : page->comments()) {
    // Deleted records and those without a number get no object here.
    if (record.is_deleted() || record.sequence() == 0) continue;
    const std::string key = std::to_string(record.sequence());
    // An object stored under this key earlier stays, so the map doesn't swap it for a second
    // object of the same comment.
    if (m_comments.count(key)) continue;
    auto comment = std::make_shared<CQVComment>(board, shared_from_this(), record.sequence(), record.client_uuid(), false);
    m_comments[key] = comment;
    board->AddItemObject(comment);
  }
}

// Works like LoadComments, for the page's contents. It has a flag of its own, so reading the
// comments doesn't build the elements, nor the other way round.
void CQVPage::LoadElements() {
  if (m_elementsBuilt) return;
  IQVBoardHostPtr board = m_board.lock();
  const BoardPage* page = GetBoardPage();
  if (!board) return;
  m_elementsBuilt = true;
  if (!page) return;
  for (const BoardPageElement& record : page->contents()) {
    if (record.is_deleted() || record.sequence() == 0) continue;
    const std::string key = std::to_string(record.sequence());
    if (m_elements.count(key)) continue;
    auto element = std::make_shared<CQVPageElement>(board, shared_from_this(), record.sequence(), record.client_uuid());
    m_elements[key] = element;
    board->AddItemObject(element);
  }
}

// Searches the records of the board's content, not the objects built so far, and then gets the
// object for the record found. The id may name a page or a comment; the first match in page order
// wins. Null when the board is missing, the id is empty or nothing matches.
QVItemObjectPtr CQVPage::BuildItemById(const IQVBoardHostPtr& board, const std::string& id) {
  if (!board || id.empty()) return nullptr;
  const auto named = [&id](const auto& record) { return IsRecordNamed(record, id); };
  for (const BoardPage& record : board->GetContent().pages()) {
    if (record.is_deleted()) continue;
    const bool is_page = named(record);
    const BoardComment* comment = nullptr;
    // The loop doesn't start when the id names the page itself, and it stops at the first live
    // comment that matches.
    for (int i = 0; !is_page && !comment && i < record.comments_size(); ++i) {
      if (!record.comments(i).is_deleted() && named(record.comments(i))) comment = &record.comments(i);
    }
    if (!is_page && !comment) continue;
    // The comment's sequence and uuid are copied before GetPage is called, so the rest doesn't
    // depend on the record pointer outliving that call.
    const uint64_t comment_sequence = comment ? comment->sequence() : 0;
    const std::string comment_uuid = comment ? comment->client_uuid() : std::string();
    CQVPagePtr page = board->GetPage(record.sequence(), record.client_uuid());
    // A missing page object ends the search with null; later pages are not tried.
    if (!page || is_page) return page;
    return page->GetComment(comment_sequence, comment_uuid);
  }
  return nullptr;
}

// Looks under the sequence text first and then under the client uuid, so an object still waiting
// for its move to the number is found as well. Unlike TakeObject it leaves the entry where it is.
// The first call builds the comment objects.
CQVCommentPtr CQVPage::GetComment(uint64_t sequence, const std::string& client_uuid) {
  LoadComments();
  if (sequence != 0) {
    if (auto found = m_comments.find(std::to_string(sequence)); found != m_comments.end()) return found->second;
  }
  if (client_uuid.empty()) return nullptr;
  auto found = m_comments.find(client_uuid);
  return found != m_comments.end() ? found->second : nullptr;
}

// Sends nothing itself: the responses for the page's subscribers gather in events until the caller
// passes them to PostAll.
void CQVPage::AddEvent(const char* name, CQVObjectUtility::EventList& list, Events& events) {
  CQVObjectUtility::AddObjectEvent(name, nullptr, list);
  CQVObjectUtility::BuildEventResponses(m_pageSubscribers, list, events);
}

// Takes a server push for this page. The page's own record must hold the push already, since the
// merges read the current state from there and use the update only to learn what changed. All
// events gather in one list and are posted at the end, when the maps are settled, so a subscriber
// that reads the page in answer sees the merged state.
void CQVPage::OnObjectUpdate(const BoardPage& update) {
  Events events;
  OnObjectUpdateProperties(update, events);
  IQVBoardHostPtr board = m_board.lock();
  if (board) {
    // Maps not built yet need no merge, because the first load reads the current record anyway.
    if (m_commentsBuilt) MergeComments(update, board, events);
    // Requests waiting for a page resource are answered whatever was built.
    MergeResources(update, board);
    if (m_elementsBuilt) MergeElements(update, board, events);
  }
  QVCoreServices::PostAll(events);
}

void CQVPage::OnObjectUpdateProperties(const BoardPage& update, Events& events) {
  CQVObjectUtility::EventList list;
  // A deletion is told alone: the return skips the vector, thumbnail and activity notices.
  if (update.has_is_deleted() && update.is_deleted()) {
    AddEvent("PAGE_DELETED", list, events);
    return;
  }
  // Only a push that carries a local revision counts as an update of the page and refreshes its
  // activities.
  const bool updated = update.has_local_revision();
  if (updated) AddEvent("PAGE_UPDATED", list, events);
  // m_recordedVector holds the last vector seen, so a push that repeats the same number isn't a
  // change. It is set even during an upload, when the event itself is held back.
  if (update.has_vector() && update.vector() != m_recordedVector) {
    QV_SLOG_INFO("vector changed, original vector = %llu, new vector = %llu",
                 static_cast<unsigned long long>(m_recordedVector), static_cast<unsigned long long>(update.vector()));
    m_recordedVector = update.vector();
    // While this client uploads a vector, the end of the upload tells it.
    if (!m_vectorUploadPending) AddEvent("PAGE_VECTOR_UPDATED", list, events);
  } else if (!m_vectorUploadPending) {
    // The same vector with new content: once per resource the update brings.
    for (const BoardResource& resource : update.resources()) {
      // With a recorded vector of 7, a vector resource 7 in the update gives the event and a
      // resource 9 doesn't.
      if (resource.type() == BOARD_RESOURCE_VECTOR && resource.sequence() == m_recordedVector) {
        AddEvent("PAGE_VECTOR_UPDATED", list, events);
      }
    }
  }
  // A new thumbnail of a file's first page shows in the file's list.
  if (CQVFilePtr file = update.has_thumbnail() ? GetFile() : nullptr; file && file->GetFirstPage().get() == this) {
    file->NotifyListUpdated(events);
  }
  IQVBoardHostPtr board = m_board.lock();
  // A push without a local revision stops here, so a new vector or thumbnail alone doesn't touch
  // the activity list.
  if (!updated || !board) return;
  // The page's activities show the page as it is now.
  FeedUpdate feeds;
  feeds.updatedItems = GetPageFeeds();
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "feeds", feeds, board->GetListSubscribers("feeds"), events);
}

// Posts the event at once instead of collecting it. OnVectorUploadEnd uses it to tell what
// OnObjectUpdateProperties held back during the upload.
void CQVPage::NotifyVectorUpdated() {
  CQVObjectUtility::EventList list;
  Events events;
  AddEvent("PAGE_VECTOR_UPDATED", list, events);
  QVCoreServices::PostAll(events);
}

// Sorts each pushed comment into one of three cases: known and live is updated, known and deleted
// is removed, unknown and live gets a new object. A deleted comment that has no object needs
// nothing. The position comment list and the activity list are each told once for the whole push.
void CQVPage::MergeComments(const BoardPage& update, const IQVBoardHostPtr& board, Events& events) {
  const BoardPage* current = GetBoardPage();
  if (!current) return;
  CommentUpdate comments;
  FeedUpdate feeds;
  // The page's activities, looked up once per push.
  std::optional<std::vector<CQVFeedPtr>> page_feeds;
  const auto feeds_of_page = [&]() -> const std::vector<CQVFeedPtr>& {
    // The optional tells "not looked up" from "none found", so an empty result isn't looked up
    // again.
    if (!page_feeds) page_feeds = GetPageFeeds();
    return *page_feeds;
  };
  for (const BoardComment& changed : update.comments()) {
    // The push names the comment that changed, while the page's record gives its present content.
    // A change with sequence 0, or one the page doesn't hold, is skipped.
    const BoardComment* record = FindBySequence(current->comments(), changed.sequence());
    if (!record) continue;
    CQVCommentPtr comment = TakeObject(m_comments, changed);
    if (comment && !changed.is_deleted()) {
      comment->SetBoardComment(*record);
      if (CQVFilePtr file = GetFile()) file->OnPageCommentUpdate(comment);
      if (comment->IsPositionComment()) {
        comments.updatedItems.push_back(comment);
        // The position comments' activities show the comment.
        for (const CQVFeedPtr& feed : feeds_of_page()) {
          if (IsPositionCommentFeed(*feed)) AddOnce(feeds.updatedItems, feed);
        }
      } else if (CQVFeedPtr feed = comment->GetFeed()) {
        // A comment that isn't a position comment has at most one activity to refresh, its own.
        AddOnce(feeds.updatedItems, feed);
      }
    } else if (comment) {
      board->RemoveItemObject(comment);
      // TakeObject has already moved the object from its uuid to its number, and a record was
      // found only for a nonzero sequence, so KeyOf names the right entry. The local pointer keeps
      // the comment alive for the steps below.
      m_comments.erase(KeyOf(changed));
      if (CQVFilePtr file = GetFile()) file->OnPageCommentDelete(comment);
      if (comment->IsPositionComment() || comment->GetKind() == CQVComment::kPositionComment) {
        comments.deletedItems.push_back(comment);
      }
      for (const CQVFeedPtr& feed : feeds_of_page()) {
        const ObjectFeed* activity = feed->GetObjectFeed();
        // Only activities whose object is gone are removed; one without an object record stays.
        if (!activity || !CQVFeed::IsFeedObjectDeleted(board.get(), *activity)) continue;
        // page_feeds isn't refreshed within a push, so a second deleted comment meets the same
        // activities again; AddOnce keeps each of them listed once.
        AddOnce(feeds.deletedItems, feed);
        board->GetItems()->RemoveFeed(feed);
      }
    } else if (!changed.is_deleted()) {
      comment = std::make_shared<CQVComment>(board, shared_from_this(), record->sequence(), record->client_uuid(),
                                             false);
      m_comments[KeyOf(changed)] = comment;
      board->AddItemObject(comment);
      // Other comments get their object without a notice to this list.
      if (comment->IsPositionComment()) comments.newItems.push_back(comment);
    }
  }
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "page_position_comments", comments,
                                       m_listSubscribers.Of("page_position_comments"), events);
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "feeds", feeds, board->GetListSubscribers("feeds"), events);
}

// Refreshes only the resource objects already held; a resource without one isn't added. It also
// answers the requests that AddPendingResourceRequest put aside.
void CQVPage::MergeResources(const BoardPage& update, const IQVBoardHostPtr& board) {
  const BoardPage* current = GetBoardPage();
  for (const BoardResource& changed : update.resources()) {
    const std::string key = std::to_string(changed.sequence());
    // Handled before the record lookup, so a deletion takes effect even when the page has no
    // record.
    if (changed.is_deleted()) {
      if (auto found = m_resources.find(key); found != m_resources.end()) {
        board->RemoveItemObject(found->second);
        m_resources.erase(found);
      }
      continue;
    }
    const BoardResource* record = current ? FindBySequence(current->resources(), changed.sequence()) : nullptr;
    if (!record) continue;
    if (auto found = m_resources.find(key); found != m_resources.end()) {
      // A resource with a record of its own follows the push by a new copy.
      found->second = std::make_shared<CQVBoardResource>(board, *record);
    }
    // The client uuid is the key the request was stored under. Erasing the entry after the answer
    // means a later push of the same resource doesn't answer it twice.
    if (auto waiting = m_pendingResourceRequests.find(record->client_uuid()); waiting != m_pendingResourceRequests.end()) {
      waiting->second.Succeed();
      m_pendingResourceRequests.erase(waiting);
    }
  }
}

// Returns true when the reply is kept until MergeResources sees the resource. On false the reply
// has been failed already, and the caller must not answer it again.
bool CQVPage::AddPendingResourceRequest(const std::string& client_uuid, QVReply reply) {
  if (client_uuid.empty()) {
    reply.Fail(QVDetailCode::kBadRequest, "no resource client uuid");
    return false;
  }
  // One request per uuid: emplace would leave the first entry in place and the second reply would
  // be lost.
  if (m_pendingResourceRequests.count(client_uuid)) {
    reply.Fail(QVDetailCode::kBadRequest, "a request waits for the resource already");
    return false;
  }
  // Must come before the move, after which this reply no longer holds the request.
  reply.Defer();
  m_pendingResourceRequests.emplace(client_uuid, std::move(reply));
  return true;
}

// Follows the same cases as MergeComments, but the elements have no activities to refresh.
void CQVPage::MergeElements(const BoardPage& update, const IQVBoardHostPtr& board, Events& events) {
  const BoardPage* current = GetBoardPage();
  if (!current) return;
  ElementUpdate elements;
  for (const BoardPageElement& changed : update.contents()) {
    const BoardPageElement* record = FindBySequence(current->contents(), changed.sequence());
    if (!record) continue;
    CQVPageElementPtr element = TakeObject(m_elements, changed);
    if (element && !changed.is_deleted()) {
      element->OnObjectUpdate(*record);
      // An earlier change pushed while this client's deletion of the element
      // waits for its answer: the subscribers heard it deleted, and an update
      // would list it again.
      const BoardPageElement* shown = element->GetBoardPageElement();
      if (!shown || !shown->is_deleted()) elements.updatedItems.push_back(element);
    } else if (element) {
      board->RemoveItemObject(element);
      m_elements.erase(KeyOf(changed));
      elements.deletedItems.push_back(element);
    } else if (!changed.is_deleted()) {
      element = std::make_shared<CQVPageElement>(board, shared_from_this(), record->sequence(), record->client_uuid());
      m_elements[KeyOf(changed)] = element;
      board->AddItemObject(element);
      elements.newItems.push_back(element);
    }
  }
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "elements", elements, m_listSubscribers.Of("elements"), events);
}

// Brings the built objects back in line after local changes were refused. There is no push to say
// what changed, so both reconcile steps compare their whole map with the page's records.
void CQVPage::OnLocalChangesDropped() {
  IQVBoardHostPtr board = m_board.lock();
  if (!board) return;
  // Must come first, because the steps below read the current records.
  UpdateCurrentObject();
  Events events;
  ReconcileComments(board, events);
  ReconcileElements(board, events);
  QVCoreServices::PostAll(events);
}

// Works in two passes: the first drops the objects whose record is gone or deleted, the second
// adds an object for each live record that has none.
void CQVPage::ReconcileComments(const IQVBoardHostPtr& board, Events& events) {
  if (!m_commentsBuilt) return;
  CommentUpdate comments;
  for (auto it = m_comments.begin(); it != m_comments.end();) {
    // A copy, not a reference: the erase below destroys the map's own pointer while the comment is
    // still in use.
    const CQVCommentPtr comment = it->second;
    const BoardComment* record = comment ? comment->GetBoardComment() : nullptr;
    if (record && !record->is_deleted()) {
      ++it;
      continue;
    }
    board->RemoveItemObject(comment);
    if (comment && comment->GetKind() == CQVComment::kPositionComment) comments.deletedItems.push_back(comment);
    // The erase gives the next entry; advancing the erased iterator would be undefined.
    it = m_comments.erase(it);
  }
  const BoardPage* current = GetBoardPage();
  if (current) {
    for (const BoardComment& record : current->comments()) {
      // GetComment tries both keys, so a record that has its number while its object still sits
      // under the uuid doesn't get a second object.
      if (record.is_deleted() || GetComment(record.sequence(), record.client_uuid())) continue;
      // A comment whose deletion was refused comes back as the same object.
      auto comment = std::dynamic_pointer_cast<CQVComment>(board->FindItemObject(record.sequence(), record.client_uuid()));
      // The object found may be of another type, which the cast turns into null, or belong to
      // another page; in both cases a new one is built.
      if (!comment || comment->GetPage().get() != this) {
        comment = std::make_shared<CQVComment>(board, shared_from_this(), record.sequence(), record.client_uuid(),
                                               record.is_position_comment() && record.original_comment() == 0);
        board->AddItemObject(comment);
      }
      m_comments[KeyOf(record)] = comment;
      if (comment->IsPositionComment()) comments.newItems.push_back(comment);
    }
  }
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "page_position_comments", comments,
                                       m_listSubscribers.Of("page_position_comments"), events);
}

// Works like ReconcileComments, without the search for an earlier object: an element whose
// deletion was refused comes back as a new object.
void CQVPage::ReconcileElements(const IQVBoardHostPtr& board, Events& events) {
  if (!m_elementsBuilt) return;
  ElementUpdate elements;
  for (auto it = m_elements.begin(); it != m_elements.end();) {
    const CQVPageElementPtr element = it->second;
    const BoardPageElement* record = element ? element->GetBoardPageElement() : nullptr;
    if (record && !record->is_deleted()) {
      ++it;
      continue;
    }
    board->RemoveItemObject(element);
    elements.deletedItems.push_back(element);
    it = m_elements.erase(it);
  }
  const BoardPage* current = GetBoardPage();
  if (current) {
    for (const BoardPageElement& record : current->contents()) {
      // Both keys are tried, for an object that still sits under its uuid though the record has a
      // number.
      if (record.is_deleted() || m_elements.count(KeyOf(record)) || m_elements.count(record.client_uuid())) continue;
      auto element = std::make_shared<CQVPageElement>(board, shared_from_this(), record.sequence(), record.client_uuid());
      m_elements[KeyOf(record)] = element;
      board->AddItemObject(element);
      elements.newItems.push_back(element);
    }
  }
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "elements", elements, m_listSubscribers.Of("elements"), events);
}
