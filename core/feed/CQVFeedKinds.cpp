// The kinds of activity, told by the activity's type alone: the board, the
// to-dos and the lists sort activities by them.
#include "boarddef.pb.h"
#include "core/feed/CQVFeed.h"

// Sorts activities into kinds, with static tests on a bare type and instance tests that apply
// them, or their own, to this activity's type. To-do and folder kinds are inclusive enum ranges,
// so a type numbered between the ends joins by itself, while file and transaction kinds are
// explicit lists to be extended by hand.
bool CQVFeed::IsTodoFeedType(int type) { return type >= FEED_TODO_CREATE && type <= FEED_TODO_DUE_DATE_ARRIVE; }

bool CQVFeed::IsTodoActivityFeedType(int type) {
  // FEED_TODO_DUE_DATE_ARRIVE still passes; only the two named types are taken out of the range.
  return IsTodoFeedType(type) && type != FEED_TODO_UPDATE && type != FEED_TODO_DUE_DATE;
}

bool CQVFeed::IsFileFeedType(int type) {
  // FEED_PAGES_DELETE is not in this list, though deleting a page comment is.
  switch (type) {
    case FEED_PAGES_CREATE:
    case FEED_PAGES_CREATE_WITH_ANNOTATION:
    case FEED_PAGES_ANNOTATION:
    case FEED_PAGES_UPDATE:
    case FEED_PAGES_COMMENT:
    case FEED_PAGES_COMMENT_DELETE:
    case FEED_PAGES_RENAME:
    case FEED_EMAIL_RECEIVE:
      return true;
    default:
      return false;
  }
}

bool CQVFeed::IsRelationshipPendingFeedType(int type) {
  return type == FEED_RELATIONSHIP_INVITE_PENDING || type == FEED_RELATIONSHIP_REMOVE_PENDING;
}

bool CQVFeed::IsTodoFeed() { return IsTodoFeedType(static_cast<int>(GetFeedType())); }

bool CQVFeed::IsTodoActivityFeed() { return IsTodoActivityFeedType(static_cast<int>(GetFeedType())); }

bool CQVFeed::IsTodoAttachmentFeed() { return GetFeedType() == FEED_TODO_ATTACHMENT; }

bool CQVFeed::IsEmailFeed() { return GetFeedType() == FEED_EMAIL_RECEIVE; }

bool CQVFeed::IsFolderFeed() {
  const uint64_t type = GetFeedType();
  return type >= FEED_FOLDER_CREATE && type <= FEED_FOLDER_DELETE;
}

bool CQVFeed::IsFileFeed() {
  const ObjectFeed* feed = GetObjectFeed();
  // Without a message the answer is false.
  return feed && IsFileFeedType(feed->type());
}

bool CQVFeed::IsTransactionFeed() {
  switch (GetFeedType()) {
    case FEED_TRANSACTION_CREATE:
    case FEED_TRANSACTION_DELETE:
    case FEED_TRANSACTION_UPDATE:
    case FEED_TRANSACTION_STEP_SUBMIT:
      return true;
    default:
      return false;
  }
}

bool CQVFeed::IsRelationshipPendingFeed() { return IsRelationshipPendingFeedType(static_cast<int>(GetFeedType())); }
