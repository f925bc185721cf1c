/*
 * Reads and writes a row's values in the feed's localConstCache, a map from keys to JSON values.
 * Where nothing is kept, flags read as false and the height as 0, while text and buttons come back
 * as none. Two values are worked out here: the bubble side, kept at its first reading, and the
 * read receipt, compared anew until it turns true.
 */
#include "app/popup/QVFeedLayout.h"

#include "model/binder/QVBinderModel.h"
#include "model/feed/QVFeed.h"
#include "model/member/QVBaseMember.h"
#include "model/member/QVBinderMember.h"

namespace {

// The keys share one map with other users of localConstCache, such as the actor name kept by
// QVFeedNames, so each must stay distinct.
constexpr char kBubbleFeedTypeKey[] = "bubbleFeedType";
constexpr char kReadStatusKey[] = "kReadStatusKey";
constexpr char kExpandEmailAttachmentKey[] = "kFeedExpandEmailAttachmentKey";
constexpr char kCommentAttributeStringKey[] = "kFeedBinderCommentsAttributeStringKey";
constexpr char kButtonArrayKey[] = "kFeedBinderCommentsQVButtonArrayKey";
constexpr char kImageLoadingKey[] = "kFeedBinderImageLoadingKey";
constexpr char kContentHeightKey[] = "kFeedContentHeightKey";

// The kept value of a key; null when none is kept.
const Json::Value* Kept(QVFeed& feed, const char* key) {
  const auto found = feed.localConstCache().find(key);
  // The pointer leads into the cache itself; use it at once and do not hold it past an erase of
  // the key.
  return found == feed.localConstCache().end() ? nullptr : &found->second;
}

bool KeptFlag(QVFeed& feed, const char* key) {
  const Json::Value* kept = Kept(feed, key);
  return kept && kept->asBool();
}

// A kept value that may be cleared: none when none is kept.
std::optional<Json::Value> KeptValue(QVFeed& feed, const char* key) {
  const Json::Value* kept = Kept(feed, key);
  return kept ? std::optional<Json::Value>(*kept) : std::nullopt;
}

void KeepValue(QVFeed& feed, const char* key, const std::optional<Json::Value>& value) {
  if (value) {
    feed.localConstCache()[key] = *value;
  } else {
    // Storing a JSON null instead would leave an entry for Kept to find, and the getter would
    // return a value rather than none.
    feed.localConstCache().erase(key);
  }
}

}  // namespace

uint64_t QVFeedLayout::bubbleFeedType(QVFeed& feed) {
  // The test is for presence, not for the number, because the user's own side is 0.
  if (const Json::Value* kept = Kept(feed, kBubbleFeedTypeKey)) return kept->asUInt64();
  const std::shared_ptr<QVBaseMember> actor = feed.actor();
  const uint64_t side = actor && actor->isMyself() ? kBubbleMine : kBubbleOthers;
  // Kept even when the actor was missing and the side fell to the others; from then on only the
  // setter changes it.
  setBubbleFeedType(feed, side);
  return side;
}

void QVFeedLayout::setBubbleFeedType(QVFeed& feed, uint64_t type) {
  feed.localConstCache()[kBubbleFeedTypeKey] = Json::UInt64(type);
}

bool QVFeedLayout::isReadedInBinderModel(QVFeed& feed, QVBinderModel* binderModel) {
  if (!binderModel) return false;
  if (isReaded(feed)) return true;
  const std::shared_ptr<QVBaseMember> actor = feed.actor();
  if (!actor || !actor->isMyself()) return false;
  const std::shared_ptr<QVBinderMember> earliest = binderModel->binderModelImp()->earliestAccessedMember();
  // Strictly later: access at 500 leaves an update at 500 unread but covers one at 499. No
  // earliest member means not read.
  const bool read = earliest && earliest->accessedTime() > feed.updatedTime();
  // A false is written too, but isReaded treats it like no entry, so the next call compares again.
  feed.localConstCache()[kReadStatusKey] = read;
  return read;
}

bool QVFeedLayout::isReaded(QVFeed& feed) { return KeptFlag(feed, kReadStatusKey); }

bool QVFeedLayout::isExpandEmailAttachment(QVFeed& feed) { return KeptFlag(feed, kExpandEmailAttachmentKey); }

void QVFeedLayout::setExpandEmailAttachment(QVFeed& feed, bool expand) {
  feed.localConstCache()[kExpandEmailAttachmentKey] = expand;
}

std::optional<std::string> QVFeedLayout::commentAttributeString(QVFeed& feed) {
  const std::optional<Json::Value> kept = KeptValue(feed, kCommentAttributeStringKey);
  return kept ? std::optional<std::string>(kept->asString()) : std::nullopt;
}

void QVFeedLayout::setCommentAttributeString(QVFeed& feed, const std::optional<std::string>& text) {
  // An empty string is still a value and is kept; only nullopt clears the entry.
  KeepValue(feed, kCommentAttributeStringKey, text ? std::optional<Json::Value>(*text) : std::nullopt);
}

std::optional<Json::Value> QVFeedLayout::qvButtonArray(QVFeed& feed) {
  return KeptValue(feed, kButtonArrayKey);
}

void QVFeedLayout::setQvButtonArray(QVFeed& feed, const std::optional<Json::Value>& buttons) {
  KeepValue(feed, kButtonArrayKey, buttons);
}

bool QVFeedLayout::isImageLoading(QVFeed& feed) { return KeptFlag(feed, kImageLoadingKey); }

void QVFeedLayout::setImageLoading(QVFeed& feed, bool loading) { feed.localConstCache()[kImageLoadingKey] = loading; }

double QVFeedLayout::feedContentHeight(QVFeed& feed) {
  const Json::Value* kept = Kept(feed, kContentHeightKey);
  // The cache holds the full double; the rounding to single precision happens here, on reading.
  return kept ? static_cast<double>(kept->asFloat()) : 0;
}

void QVFeedLayout::setFeedContentHeight(QVFeed& feed, double height) {
  feed.localConstCache()[kContentHeightKey] = height;
}
