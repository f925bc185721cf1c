/*
 * Sorts feeds into kinds by their numeric type first and, where that is not enough, by the
 * comment, page, flow, resource or meeting the feed hands out. The predicates keep nothing between
 * calls, so an answer reflects the feed at the moment it is asked. The text, audio, video and
 * frame checks all build on isBinderComment, and a feed may fall under several kinds at once.
 */
#include "app/popup/QVFeedKind.h"

#include <algorithm>
#include <initializer_list>

#include "app/text/QVDateDescription.h"
#include "model/binder/QVMeetBinder.h"
#include "model/feed/QVComment.h"
#include "model/feed/QVFeed.h"
#include "model/feed/QVFlow.h"
#include "model/file/QVFile.h"
#include "model/file/QVPage.h"
#include "model/file/QVResource.h"
#include "model/member/QVBinderMember.h"

namespace {

constexpr unsigned kTypeAnnotation = 230;
constexpr unsigned kTypeEmailReceive = 300;
constexpr unsigned kTypeSessionEnd = 803;
constexpr unsigned kPageTypeUrl = 60;
constexpr int kFlowTypeNotBookmarkable = 80;
constexpr int kMemberInvited = 10;

bool OneOf(unsigned type, std::initializer_list<unsigned> types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

// Whether the binder comment's rich text (its plain text without one) holds
// both marks.
bool CommentHolds(QVFeed& feed, const char* open, const char* close) {
  // The type comes first, so marks in the comment of another feed type, such as 605, do not count.
  if (!QVFeedKind::isBinderComment(feed)) return false;
  const std::shared_ptr<QVComment> comment = feed.binderComment();
  if (!comment) return false;
  std::string text = comment->richText();
  // The two texts are never searched together: plain "[youtube]x[/youtube]" beside rich "<b>x</b>"
  // holds no marks.
  if (text.empty()) text = comment->text();
  return text.find(open) != std::string::npos && text.find(close) != std::string::npos;
}

bool CommentHasMedia(QVFeed& feed) {
  const std::shared_ptr<QVComment> comment = feed.binderComment();
  // A missing comment counts as no media, so a binder comment feed without one is text content,
  // not audio.
  return comment && comment->hasMedia();
}

}  // namespace

bool QVFeedKind::isBinderComment(QVFeed& feed) { return feed.type() == QVFeed::kTypeBoardComment; }

bool QVFeedKind::isTextContent(QVFeed& feed) { return isBinderComment(feed) && !CommentHasMedia(feed); }

bool QVFeedKind::isBinderAudioComment(QVFeed& feed) { return isBinderComment(feed) && CommentHasMedia(feed); }

bool QVFeedKind::isYoutube(QVFeed& feed) { return CommentHolds(feed, "[youtube]", "[/youtube]"); }

bool QVFeedKind::isIframe(QVFeed& feed) { return CommentHolds(feed, "[iframe", "[/iframe]"); }

bool QVFeedKind::isEdited(QVFeed& feed) {
  const std::shared_ptr<QVComment> comment = feed.binderComment();
  // Not limited to binder comments: a feed of another type counts too when its comment is
  // modified.
  return comment && comment->isModified();
}

bool QVFeedKind::isAnnotation(QVFeed& feed) { return feed.type() == kTypeAnnotation; }

bool QVFeedKind::isPageComment(QVFeed& feed) { return feed.type() == QVFeed::kTypePagesComment; }

bool QVFeedKind::isEmailReceive(QVFeed& feed) { return feed.type() == kTypeEmailReceive; }

bool QVFeedKind::isWebURL(QVFeed& feed) {
  if (feed.type() != QVFeed::kTypePagesCreate) return false;
  const std::shared_ptr<QVPage> page = feed.firstPage();
  return page && page->type() == kPageTypeUrl;
}

// A list rather than a range: 270 and 272 are in, 271 is not.
bool QVFeedKind::isPageType(QVFeed& feed) { return OneOf(feed.type(), {200, 201, 230, 240, 250, 260, 270, 272}); }

bool QVFeedKind::isTodo(QVFeed& feed) { return OneOf(feed.type(), {600, 602, 604, 607, 622, 624, 627, 740}); }

// Not the opposite of isTodo: 602 is a to-do and still hides the indicator.
bool QVFeedKind::isHideFeedIndicator(QVFeed& feed) { return !OneOf(feed.type(), {600, 627, 740}); }

bool QVFeedKind::canBookmark(QVFeed& feed) {
  if (isAnnotation(feed)) return false;
  const std::shared_ptr<QVFlow> flow = feed.flow();
  // A feed without a flow can be bookmarked; only a flow of the one excluded type rules it out.
  return !flow || flow->type() != kFlowTypeNotBookmarkable;
}

bool QVFeedKind::isFileTransfering(QVFeed& feed) {
  if (feed.type() != QVFeed::kTypePagesCreate) return false;
  // The convert status settles it before the resource is looked at, so a preparing page counts
  // even without a resource.
  if (feed.convertStatus() == QVFeed::kConvertPreparing || feed.convertStatus() == QVFeed::kConvertUploading) return true;
  const std::shared_ptr<QVResource> resource = feed.resource();
  // Past those two statuses, a live resource keeps the feed in transfer until it is synced; a
  // deleted resource no longer holds it there.
  return resource && !resource->isDeleted() && !feed.isSyncToServer();
}

bool QVFeedKind::haveFlowContents(QVFeed& feed) {
  const std::shared_ptr<QVFlow> flow = feed.flow();
  return flow && (flow->dueDate() != 0 || flow->checkListCount() != 0);
}

bool QVFeedKind::isMissCall(QVFeed& feed) {
  const std::shared_ptr<QVMeetBinder> meet = feed.meet();
  if (!meet || feed.type() != kTypeSessionEnd) return false;
  const std::shared_ptr<QVBinderMember> owner = meet->owner();
  // An unknown owner does not end the check; only the user as owner does.
  if (owner && owner->isMyself()) return false;
  for (const std::shared_ptr<QVBinderMember>& member : meet->members()) {
    // The user's own entry must still be at the invited status and have some access: status 10
    // with access 100 is missed, status 0 or access 0 is not.
    if (member->isMyself() && member->status() == kMemberInvited && member->accessType() != 0) return true;
  }
  return false;
}

std::shared_ptr<QVComment> QVFeedKind::playableFeedComment(QVFeed& feed) {
  if (!isPageComment(feed)) return nullptr;
  const std::shared_ptr<QVComment> comment = feed.pageComment();
  return comment && comment->hasMedia() ? comment : nullptr;
}

QImage QVFeedKind::pageThumbnailImage(QVFeed&) {
  return QImage();
}

std::shared_ptr<QVPage> QVFeedKind::playablePage(QVFeed&) {
  return nullptr;
}

double QVFeedKind::estimateWidthForReplyIndicator(QVFeed&) {
  return 0;
}

std::string QVFeedKind::displayFilesAllName(QVFeed& feed) {
  std::string names;
  bool first = true;
  for (const std::shared_ptr<QVFile>& file : feed.files()) {
    // The separator depends on the flag and not on the joined text being empty, so an empty first
    // name still gets its comma.
    names += (first ? "" : ", ") + file->name();
    first = false;
  }
  return names;
}

std::string QVFeedKind::description(QVFeed& feed) {
  const uint64_t timestamp = feed.timestamp();
  return "<time:" + QVDateDescription(timestamp) + "  timestamp:" + std::to_string(timestamp) +
         "  type:" + std::to_string(feed.type()) + ">";
}
