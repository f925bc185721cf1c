// The to-do's activities: the board's activities of kinds 600 to 610 (but
// 603) that concern it, down to its creation, kept in a map by sequence text
// and told to the subscribers of "todo_activities" and of the board's
// "feeds".
#include <algorithm>

#include "boarddef.pb.h"
#include "core/board/IQVBoardHost.h"
#include "core/board/IQVBoardItems.h"
#include "core/feed/CQVFeed.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/object/CQVObjectUpdateItem.h"
#include "core/object/CQVObjectUtility.h"
#include "core/workflow/CQVTodo.h"

namespace {

// The activity map's kind of object sequence id.
constexpr int kTodoObjectKind = 10;

// The feed's type; 0 without a message.
uint64_t TypeOf(const CQVFeedPtr& feed) {
  // A null feed and a feed without a record both give 0, so callers can compare the result with a
  // kind without checking first.
  const ObjectFeed* record = feed ? feed->GetObjectFeed() : nullptr;
  return record ? record->type() : 0;
}

// Unlike TypeOf, this dereferences the feed unchecked, so it may only be given non-null feeds. One
// without a record counts as time 0 and sorts first.
uint64_t CreatedTimeOf(const CQVFeedPtr& feed) {
  const ObjectFeed* record = feed->GetObjectFeed();
  return record ? record->created_time() : 0;
}

// An attachment activity all of whose files and pages are gone from the
// board (what the activity's own snapshot says does not count).
bool IsEmptyAttachment(const CQVFeedPtr& feed) {
  // The type is tested first, so only attachment activities are asked about their content.
  return TypeOf(feed) == FEED_TODO_ATTACHMENT && feed->IsTodoAttachmentContentDeleted();
}

}  // namespace

// A feed with sequence 42 gets the key "42"; one with sequence 0 gets its id. The key of a feed
// therefore changes once it receives a sequence, which is why OnActivityUpdate and RemoveActivity
// erase under both forms.
std::string CQVTodo::ActivityKey(const CQVFeedPtr& feed) {
  return feed->GetSequence() != 0 ? std::to_string(feed->GetSequence()) : feed->GetId();
}

const std::string& CQVTodo::GetContainerId() {
  return GetId();
}

bool CQVTodo::IsActivitiesInitialized() {
  return m_activitiesBuilt;
}

// Builds the map once, on first need. It calls shared_from_this, so the to-do must already be
// owned by a shared_ptr.
void CQVTodo::InitializeActivities() {
  if (m_activitiesBuilt) return;
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  // With the board gone the flag stays false, so a later call tries again instead of keeping an
  // empty list for good.
  if (!board) return;
  // Its list on the board, which also hands it the activity that created it.
  for (const CQVFeedPtr& feed : board->GetItems()->GetTodoFeeds(shared_from_this(), true)) {
    const std::string key = feed->GetSequence() != 0 ? std::to_string(feed->GetSequence())
                                                     : feed->GetObjectSequenceId(kTodoObjectKind);
    m_activities[key] = feed;
  }
  m_activitiesBuilt = true;
}

// Appends to `feeds` without clearing it; with `sort`, whatever the caller had in it is sorted
// along with the rest.
void CQVTodo::GetActivities(std::vector<CQVFeedPtr>& feeds, bool sort) {
  InitializeActivities();
  for (const auto& [key, feed] : m_activities) {
    if (feed) feeds.push_back(feed);
  }
  if (!sort) return;
  // The keys are texts, and as text "10" comes before "9", so key order is no order of time. The
  // stable sort leaves activities with equal times in the order they were collected.
  std::stable_sort(feeds.begin(), feeds.end(), [](const CQVFeedPtr& a, const CQVFeedPtr& b) {
    return CreatedTimeOf(a) < CreatedTimeOf(b);
  });
}

std::list<CQVFeedPtr> CQVTodo::GetActivityList() {
  std::vector<CQVFeedPtr> feeds;
  GetActivities(feeds, true);
  return {feeds.begin(), feeds.end()};
}

// Takes the oldest activity, and only if it is one of the two creation kinds. A hit is cached; a
// miss is not, so the next call looks again and may find a creation activity that has arrived
// since.
CQVFeedPtr CQVTodo::GetBaseObjectFeed() {
  if (m_baseObjectFeed) return m_baseObjectFeed;
  std::list<CQVFeedPtr> feeds = GetActivityList();
  if (feeds.empty()) return nullptr;
  const uint64_t type = TypeOf(feeds.front());
  if (type == FEED_TODO_CREATE || type == FEED_TODO_CREATE_WITH_RESOURCE) m_baseObjectFeed = feeds.front();
  return m_baseObjectFeed;
}

std::list<std::string> CQVTodo::ActivityIds(bool without_base_feed) {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  std::vector<CQVFeedPtr> feeds;
  GetActivities(feeds, true);
  // When the creation activity is to stay in the list, `base` is null and the test in the loop
  // lets everything through.
  const CQVFeedPtr base = without_base_feed ? GetBaseObjectFeed() : nullptr;
  std::list<std::string> ids;
  for (const CQVFeedPtr& feed : feeds) {
    const ObjectFeed* record = feed->GetObjectFeed();
    if (!record || CQVFeed::IsFeedObjectDeleted(board.get(), *record)) continue;
    if (base && feed == base) continue;
    ids.push_back(feed->GetId());
  }
  return ids;
}

void CQVTodo::AddActivity(const CQVFeedPtr& feed, Events& events) {
  InitializeActivities();
  CQVObjectUpdateItem<CQVFeedPtr> update;
  if (TypeOf(feed) == FEED_TODO_ATTACHMENT) {
    // Known attachments are told as updated whenever another one arrives. They are collected
    // before the emplace below, so `feed` itself is among them only if the map already held it.
    for (const auto& [key, known] : m_activities) {
      if (known && TypeOf(known) == FEED_TODO_ATTACHMENT) update.updatedItems.push_back(known);
    }
  }
  // An attachment with no content left is still put in the map, but is not told as new.
  if (!IsEmptyAttachment(feed)) update.newItems.push_back(feed);
  // emplace leaves an existing entry alone: if the key is already taken, the feed held there
  // stays.
  m_activities.emplace(ActivityKey(feed), feed);
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "todo_activities", update,
                                       m_listSubscribers.Of("todo_activities"), events);
}

void CQVTodo::OnPushedActivity(const CQVFeedPtr& feed) {
  // An unbuilt list takes the activity from the content when it is built.
  if (!feed || m_board.expired() || !m_activitiesBuilt || m_activities.count(ActivityKey(feed))) return;
  Events events;
  AddActivity(feed, events);
  PostEvents(events);
}

void CQVTodo::OnActivityCreate(CQVFeedPtr feed) {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  if (!feed || !board) return;
  Events events;
  AddActivity(feed, events);
  if (feed->IsTodoActivityFeed() && feed->IsDisplayable()) {
    CQVObjectUpdateItem<CQVFeedPtr> feeds;
    feeds.newItems.push_back(feed);
    CQVObjectUtility::NotifyObjectUpdate(m_boardId, "feeds", feeds, BoardListSubscribers(board, "feeds"),
                                         events);
  }
  PostEvents(events);
}

void CQVTodo::OnActivityUpdate(CQVFeedPtr feed) {
  if (!feed) return;
  InitializeActivities();
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  if (!board) return;
  Events events;
  if (!IsEmptyAttachment(feed)) {
    // A local activity sits under its id until it has a sequence. When it then comes with sequence
    // 42, the id entry has to go before "42" is written, or the list would show it twice.
    if (feed->GetSequence() != 0) m_activities.erase(std::to_string(feed->GetSequence()));
    m_activities.erase(feed->GetId());
    const std::string key = ActivityKey(feed);
    // A feed with neither sequence nor id is announced but not stored.
    if (!key.empty()) m_activities[key] = feed;
    CQVObjectUpdateItem<CQVFeedPtr> update;
    update.updatedItems.push_back(feed);
    CQVObjectUtility::NotifyObjectUpdate(m_boardId, "todo_activities", update,
                                         m_listSubscribers.Of("todo_activities"), events);
  }
  if (feed->IsTodoActivityFeed() && feed->IsDisplayable()) {
    CQVObjectUpdateItem<CQVFeedPtr> feeds;
    feeds.updatedItems.push_back(feed);
    CQVObjectUtility::NotifyObjectUpdate(m_boardId, "feeds", feeds, BoardListSubscribers(board, "feeds"),
                                         events);
  }
  PostEvents(events);
}

void CQVTodo::OnActivityDelete(CQVFeedPtr feed) {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  if (!feed || !board) return;
  Events events;
  RemoveActivity(board, feed, events);
  PostEvents(events);
}

void CQVTodo::RemoveActivity(const std::shared_ptr<IQVBoardHost>& board, const CQVFeedPtr& feed, Events& events) {
  // The list is built before the erase; erasing from an unbuilt one would have no effect on what a
  // later build takes from the board.
  InitializeActivities();
  if (feed->GetSequence() != 0) m_activities.erase(std::to_string(feed->GetSequence()));
  m_activities.erase(feed->GetId());
  CQVObjectUpdateItem<CQVFeedPtr> update;
  update.deletedItems.push_back(feed);
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "todo_activities", update,
                                       m_listSubscribers.Of("todo_activities"), events);
  const uint64_t type = TypeOf(feed);
  // The removal of a FEED_TODO_DELETE activity is not passed on to "feeds".
  if (CQVFeed::IsTodoActivityFeedType(static_cast<int>(type)) && type != FEED_TODO_DELETE) {
    CQVObjectUtility::NotifyObjectUpdate(m_boardId, "feeds", update, BoardListSubscribers(board, "feeds"),
                                         events);
  }
}

void CQVTodo::OnActivitiesUpdate(const CQVObjectUpdateItem<CQVFeedPtr>&) {}

void CQVTodo::PostEvents(const Events& events) const {
  QVCoreServices::PostAll(events);
}

const QVJsonRequestMap& CQVTodo::BoardListSubscribers(const std::shared_ptr<IQVBoardHost>& board,
                                                      const char* list) const {
  return board->GetListSubscribers(list);
}
