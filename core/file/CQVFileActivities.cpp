// The activities of a file: the board's feeds that concern it, kept in a map
// by activity key, built from the board on first use and then followed
// through the item object manager; their selection for the whole file or
// one page, and the "file_activities" list.
#include <algorithm>
#include <string>
#include <vector>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/board/IQVBoardHost.h"
#include "core/board/IQVBoardItems.h"
#include "core/comment/CQVComment.h"
#include "core/feed/CQVFeed.h"
#include "core/file/CQVFile.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/QVListTable.h"
#include "core/page/CQVPage.h"
#include "core/reflection/CProtoBase.h"
#include "core/request/QVDetailCodes.h"

namespace {

// The kind of object sequence id that activity lists key local feeds by.
constexpr int kActivityObjectKind = 10;
const char kIllegalState[] = "illegal board state or null feed";

// Accepts null so that loops over the map can test a feed's type before they dereference it.
uint64_t TypeOf(const CQVFeedPtr& feed) { return feed ? feed->GetFeedType() : 0; }

// The board's current record of the feed's first page that the board still
// holds; null when none.
const BoardPage* FirstBoardPage(const Board& content, CQVFeed& feed) {
  // The snapshot's pages are tried in their own order and those the board has lost are passed
  // over: with pages 4 and 7 in the snapshot and 4 gone, the record of 7 is returned. A page
  // without a sequence can only be matched by its client uuid. The result points into the board's
  // content, so use it before that content changes.
  for (const BoardPage& page : feed.GetSnapshot().pages()) {
    const BoardPage* found =
        page.sequence() ? CProtoBase::GetObjectFromRepeatedObjects(content.pages(), page.sequence())
                        : CProtoBase::GetObjectFromRepeatedObjectsByKey(content.pages(), page.client_uuid(),
                                                                         &BoardPage::client_uuid);
    if (found) return found;
  }
  return nullptr;
}

// The sequence of the comment a page comment activity reports; 0 for none.
uint64_t PageCommentSequence(CQVFeed& feed) {
  // Only the first comment of the first page in the snapshot is looked at; a snapshot without
  // either gives 0.
  const Board& snapshot = feed.GetSnapshot();
  if (snapshot.pages_size() == 0 || snapshot.pages(0).comments_size() == 0) return 0;
  return snapshot.pages(0).comments(0).sequence();
}

}  // namespace

// The feed must not be null. A feed numbered 57 is kept under "57"; before that it sits under its
// object's id, which is how the create, update and delete handlers find the local entry again once
// the number is known.
std::string CQVFile::ActivityKey(const CQVFeedPtr& feed) {
  if (feed->GetSequence() != 0) return std::to_string(feed->GetSequence());
  std::string key = feed->GetObjectSequenceId(kActivityObjectKind);
  return key.empty() ? feed->GetId() : key;
}

const std::string& CQVFile::GetContainerId() { return GetId(); }

bool CQVFile::IsActivitiesInitialized() { return m_activitiesInitialized; }

void CQVFile::InitializeActivities() {
  IQVBoardHostPtr board = m_board.lock();
  // Without a board the flag stays unset, so a later call tries again.
  if (m_activitiesInitialized || !board) return;
  for (const CQVFeedPtr& feed : board->GetItems()->GetFileFeeds(shared_from_this(), true)) {
    // The handlers below do not wait for this step, so the map may already hold feeds; emplace
    // leaves those entries in place.
    m_activities.emplace(ActivityKey(feed), feed);
  }
  m_activitiesInitialized = true;
}

// The caller keeps the returned strong pointer for its whole run, so the board cannot go away
// halfway through a handler.
IQVBoardHostPtr CQVFile::LockForActivity(const CQVFeedPtr& feed) {
  IQVBoardHostPtr board = m_board.lock();
  if (board && feed) return board;
  QV_SLOG_ERROR("%s", kIllegalState);
  return nullptr;
}

// The member pointer selects which list of the update the feed is put in, so creation, change and
// removal share one routing.
void CQVFile::ForwardToFlow(IQVBoardHost& board, const CQVFeedPtr& feed, FeedList list, bool created) {
  // A flow follows the server's feeds through the board's changes itself;
  // it learns here only of the feeds made on this client.
  if (feed->GetSequence() != 0) return;
  CQVObjectUpdateItem<CQVFeedPtr> update;
  (update.*list).push_back(feed);
  if (feed->IsPageCommentReply() || feed->IsDeletedPageCommentReply()) {
    // When the original comment cannot be found no flow is told; a reply never falls through to
    // the page or file flow.
    if (CQVCommentPtr original = feed->GetOriginalComment()) board.UpdateFlowActivity(original->GetId(), update);
    return;
  }
  // A new position comment reaches its flow through the comment itself.
  if (created && feed->IsPositionComment()) return;
  // The first of the feed's pages decides the flow. A new rename that names no page goes to the
  // held page's flow, if one is held; whatever still has no page goes to the file's own flow,
  // under the file's id.
  std::vector<CQVPagePtr> pages;
  feed->GetPages(pages);
  if (created && pages.empty() && m_page && TypeOf(feed) == FEED_PAGES_RENAME) pages.push_back(m_page);
  board.UpdateFlowActivity(pages.empty() ? GetId() : pages.front()->GetId(), update);
}

void CQVFile::OnActivityCreate(CQVFeedPtr feed) {
  IQVBoardHostPtr board = LockForActivity(feed);
  if (!board) return;
  if (feed->GetSequence() != 0) {
    // The server's feed of a change made here replaces the local one.
    auto local = m_activities.find(feed->GetObjectSequenceId(kActivityObjectKind));
    // The entry is dropped only while it is still unnumbered; a numbered feed found under that key
    // stays.
    if (local != m_activities.end() && local->second && local->second->GetSequence() == 0) m_activities.erase(local);
  }
  m_activities.emplace(ActivityKey(feed), feed);
  ForwardToFlow(*board, feed, &CQVObjectUpdateItem<CQVFeedPtr>::newItems, true);
}

void CQVFile::OnActivityUpdate(CQVFeedPtr feed) {
  IQVBoardHostPtr board = LockForActivity(feed);
  if (!board) return;
  // The map shares the feed object, so a change to a feed that is still local needs no new entry.
  // Once numbered, a feed kept under "abc" is entered under "57" and its "abc" entry is removed.
  if (feed->GetSequence() != 0) {
    m_activities.emplace(std::to_string(feed->GetSequence()), feed);
    m_activities.erase(feed->GetObjectSequenceId(kActivityObjectKind));
  }
  ForwardToFlow(*board, feed, &CQVObjectUpdateItem<CQVFeedPtr>::updatedItems, false);
}

void CQVFile::OnActivityDelete(CQVFeedPtr feed) {
  IQVBoardHostPtr board = LockForActivity(feed);
  if (!board) return;
  // The entry may still be under its local key even though the feed has a number by now, so both
  // keys are cleared; erasing a missing key does nothing.
  m_activities.erase(ActivityKey(feed));
  m_activities.erase(feed->GetObjectSequenceId(kActivityObjectKind));
  ForwardToFlow(*board, feed, &CQVObjectUpdateItem<CQVFeedPtr>::deletedItems, false);
}

void CQVFile::OnActivitiesUpdate(const CQVObjectUpdateItem<CQVFeedPtr>&) {}

// Answers false while no page is held and does not look one up itself, which is why
// CollectActivities fetches the first page beforehand.
bool CQVFile::IsActivityOfFirstPage(const CQVFeedPtr& feed) {
  IQVBoardHostPtr board = m_board.lock();
  if (!board || !feed || !m_page) return false;
  const BoardPage* first = FirstBoardPage(board->GetContent(), *feed);
  return first && first->sequence() == m_page->GetSequence();
}

void CQVFile::CollectActivities(std::vector<CQVFeedPtr>& feeds, const CQVPagePtr& page, bool sort) {
  // Must precede the loop: both the whole-file choice and the first-page test read the held page.
  if (!m_page) GetFirstPage();
  InitializeActivities();
  IQVBoardHostPtr board = m_board.lock();
  // Asking for the first page means asking for the whole file: if page 12 is held, a request for
  // page 12 also returns the feeds about the file itself. The same holds when no page could be
  // found to compare with.
  const bool whole_file = !page || !m_page || page->GetSequence() == m_page->GetSequence();
  // Remembers where this call starts appending, so that the sort leaves feeds the caller already
  // had untouched.
  const size_t first = feeds.size();
  for (const auto& [key, feed] : m_activities) {
    if (!feed) continue;
    if (whole_file) {
      if (feed->HasFile() || IsActivityOfFirstPage(feed)) feeds.push_back(feed);
      continue;
    }
    // For any other page, feeds that concern the file are left out even if they also name that
    // page.
    if (feed->HasFile() || !board) continue;
    const BoardPage* first_page = FirstBoardPage(board->GetContent(), *feed);
    if (first_page && first_page->sequence() == page->GetSequence()) feeds.push_back(feed);
  }
  if (!sort) return;
  // Keys are compared as text, so "10" comes before "9"; being stable, the sort keeps that order
  // for feeds of equal time. A feed without an object record counts as time 0 and comes first.
  std::stable_sort(feeds.begin() + first, feeds.end(), [](const CQVFeedPtr& a, const CQVFeedPtr& b) {
    const ObjectFeed* left = a->GetObjectFeed();
    const ObjectFeed* right = b->GetObjectFeed();
    return (left ? left->created_time() : 0) < (right ? right->created_time() : 0);
  });
}

void CQVFile::GetActivityList(std::vector<CQVFeedPtr>& feeds, const CQVPagePtr& page) {
  CollectActivities(feeds, page, true);
}

std::list<CQVFeedPtr> CQVFile::GetActivityList() {
  std::vector<CQVFeedPtr> feeds;
  GetActivityList(feeds, nullptr);
  return {feeds.begin(), feeds.end()};
}

CQVFeedPtr CQVFile::GetLastActivity() {
  std::vector<CQVFeedPtr> feeds;
  GetActivityList(feeds, nullptr);
  return feeds.empty() ? nullptr : feeds.back();
}

CQVFeedPtr CQVFile::GetCreateFeed() {
  if (m_createFeed) return m_createFeed;
  std::vector<CQVFeedPtr> feeds;
  GetActivityList(feeds, nullptr);
  // Only the oldest feed is considered. If it has another type nothing is kept, and the next call
  // collects and sorts again.
  const uint64_t type = feeds.empty() ? 0 : TypeOf(feeds.front());
  if (type == FEED_PAGES_CREATE || type == FEED_PAGES_RENAME || type == FEED_EMAIL_RECEIVE) m_createFeed = feeds.front();
  return m_createFeed;
}

int64_t CQVFile::GetFileActivityCount() {
  std::vector<CQVFeedPtr> feeds;
  // The count does not depend on order, so the sort is skipped.
  CollectActivities(feeds, nullptr, false);
  return static_cast<int64_t>(feeds.size());
}

std::vector<CQVFeedPtr> CQVFile::GetReferringFeeds() const {
  std::vector<CQVFeedPtr> feeds;
  // Referrers can be other kinds of item; the cast drops those.
  for (const auto& [id, item] : m_Referrers) {
    if (auto feed = std::dynamic_pointer_cast<CQVFeed>(item)) feeds.push_back(feed);
  }
  return feeds;
}

void CQVFile::OnPageCommentUpdate(const CQVCommentPtr& comment) {
  if (!comment) return;
  for (const auto& [key, feed] : m_activities) {
    // The type is tested first because PageCommentSequence dereferences the feed, while TypeOf
    // also takes null.
    if (TypeOf(feed) != FEED_PAGES_COMMENT || PageCommentSequence(*feed) != comment->GetSequence()) continue;
    OnActivityUpdate(feed);
    // The loop has to end here, since the handler may have added or erased map entries while it
    // was being walked.
    return;
  }
}

void CQVFile::OnPageCommentDelete(const CQVCommentPtr& comment) {
  if (!comment) return;
  for (const auto& [key, feed] : m_activities) {
    if (TypeOf(feed) != FEED_PAGES_COMMENT || PageCommentSequence(*feed) != comment->GetSequence()) continue;
    // A copy: the deletion erases the entry it was found under.
    CQVFeedPtr found = feed;
    OnActivityDelete(found);
    return;
  }
}

long CQVFile::HandleActivitiesList(const JsonRequestParameters& params, QVReply& reply) {
  IQVBoardHostPtr board = m_board.lock();
  const bool subscribe = qvkit::WantsSubscription(params);
  const Json::Value* page_id = params.data ? QVJsonUtility::FindMember(*params.data, "page_id") : nullptr;
  CQVPagePtr page;
  if (page_id && !page_id->isNull()) {
    // A "page_id" that is not text becomes empty and fails below like an unknown page; only a
    // missing or null one means the whole file.
    const std::string id = page_id->isString() ? page_id->asString() : std::string();
    page = board && !id.empty() ? std::dynamic_pointer_cast<CQVPage>(board->GetItemObject(id)) : nullptr;
    // Comes before the subscription is stored, so a request for an unknown page leaves no
    // subscriber behind.
    if (!page) return reply.Fail(QVDetailCode::kInvalidProperty, "page object not found");
    if (subscribe) {
      QVJsonRequestMap& subscribers = m_pageActivitySubscribers[id];
      // Request ids need to be unique per page only; the same id may subscribe to another page or
      // to the whole file.
      if (subscribers.count(params.request_id)) {
        return reply.Fail(QVDetailCode::kInvalidProperty, "duplicated request found");
      }
      subscribers.emplace(params.request_id, std::make_pair(reply.request(), std::make_shared<Json::Value>()));
    }
  } else if (subscribe) {
    // A repeated subscription keeps the first entry.
    m_activitySubscribers.emplace(params.request_id, std::make_pair(reply.request(), std::make_shared<Json::Value>()));
  }
  std::vector<CQVFeedPtr> feeds;
  GetActivityList(feeds, page);
  std::list<std::string> ids;
  for (const CQVFeedPtr& feed : feeds) {
    // Feeds of deleted objects are filtered here and not in the selection, so GetActivityList
    // still returns them to its other callers.
    if (feed && !feed->IsObjectDeleted()) ids.push_back(feed->GetId());
  }
  return reply.Answer([&](const JsonValuePtr& request, const JsonValuePtr& response) {
    QVJsonUtility::SetIdListResponse(request, response, "file_activities", "RESPONSE_SUCCESS", ids);
  });
}
