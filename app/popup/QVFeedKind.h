// The kinds a feed list tells apart by a feed's type and contents (text or
// voice comment, embedded video or frame, page, to-do, missed meeting ...),
// and the small values read from a feed for its row. Reads only; main thread.
#pragma once

#include <QImage>

#include <memory>
#include <string>

class QVComment;
class QVFeed;
class QVPage;

class QVFeedKind {
 public:
  static bool isBinderComment(QVFeed& feed);
  // A binder comment without media.
  static bool isTextContent(QVFeed& feed);
  static bool isBinderAudioComment(QVFeed& feed);
  // A binder comment whose text holds "[youtube]" and "[/youtube]".
  static bool isYoutube(QVFeed& feed);
  // A binder comment whose text holds "[iframe" and "[/iframe]".
  static bool isIframe(QVFeed& feed);
  static bool isEdited(QVFeed& feed);
  static bool isAnnotation(QVFeed& feed);
  static bool isPageComment(QVFeed& feed);
  static bool isEmailReceive(QVFeed& feed);
  // A page feed (type 200 only) whose first page is a web link.
  static bool isWebURL(QVFeed& feed);
  static bool isPageType(QVFeed& feed);
  static bool isTodo(QVFeed& feed);
  // Every type but the to-do creations.
  static bool isHideFeedIndicator(QVFeed& feed);
  static bool canBookmark(QVFeed& feed);
  // A new page still converting or uploading, or with a resource not yet on
  // the server.
  static bool isFileTransfering(QVFeed& feed);
  // The flow has a due date or a checklist.
  static bool haveFlowContents(QVFeed& feed);
  // The end of a meeting hosted by someone else to which the user was invited
  // and did not come.
  static bool isMissCall(QVFeed& feed);

  // The page comment of a page-comment feed when it has media.
  static std::shared_ptr<QVComment> playableFeedComment(QVFeed& feed);
  // No feed gives a page thumbnail, a playable page or room for a reply
  // indicator: a null image, none and 0.
  static QImage pageThumbnailImage(QVFeed& feed);
  static std::shared_ptr<QVPage> playablePage(QVFeed& feed);
  static double estimateWidthForReplyIndicator(QVFeed& feed);
  // The names of all the feed's files joined with ", ", empty ones included.
  static std::string displayFilesAllName(QVFeed& feed);
  // "<time:<date>  timestamp:<ms>  type:<type>>" for log lines.
  static std::string description(QVFeed& feed);
};
