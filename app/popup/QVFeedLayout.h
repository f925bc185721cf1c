// Values a feed list keeps with each feed object for its row (bubble side,
// read receipt, expanded attachments, rich comment text, action buttons,
// image loading, row height). They live as long as the feed object and are never stored
// elsewhere; a new object of the same feed starts without them. Main thread.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <optional>
#include <string>

class QVBinderModel;
class QVFeed;

class QVFeedLayout {
 public:
  // Bubble sides.
  static constexpr uint64_t kBubbleMine = 0;
  static constexpr uint64_t kBubbleOthers = 1;

  // The kept side; on first read the user's own feeds go on their side.
  static uint64_t bubbleFeedType(QVFeed& feed);
  static void setBubbleFeedType(QVFeed& feed, uint64_t type);

  // Whether the user's own feed has been read by every member: once the
  // member who read the binder longest ago did so after the feed's last
  // change. A YES is kept for the feed object; other members' feeds are never
  // read.
  static bool isReadedInBinderModel(QVFeed& feed, QVBinderModel* binderModel);
  // The kept answer only.
  static bool isReaded(QVFeed& feed);

  static bool isExpandEmailAttachment(QVFeed& feed);
  static void setExpandEmailAttachment(QVFeed& feed, bool expand);
  // The comment's text as laid out (rich text), when one is kept.
  static std::optional<std::string> commentAttributeString(QVFeed& feed);
  static void setCommentAttributeString(QVFeed& feed, const std::optional<std::string>& text);
  // The row's action buttons as the list describes them (an array), when
  // kept.
  static std::optional<Json::Value> qvButtonArray(QVFeed& feed);
  static void setQvButtonArray(QVFeed& feed, const std::optional<Json::Value>& buttons);
  static bool isImageLoading(QVFeed& feed);
  static void setImageLoading(QVFeed& feed, bool loading);
  // Kept at single precision: 123.456789 reads back as 123.456787109375.
  static double feedContentHeight(QVFeed& feed);
  static void setFeedContentHeight(QVFeed& feed, double height);
};
