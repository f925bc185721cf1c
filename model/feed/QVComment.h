// A comment: a binder's chat message, a comment on a page, a to-do or a
// flow, or a voice message. Item id: the comment id; object id: the binder id.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "model/entry/QVEntryBase.h"

class QVBinderMember;
class QVPage;

class QVComment : public QVEntryBase {
 public:
  // richTextFormat (RichTextFormat).
  static constexpr unsigned kTextFormatBBCode = 10;

  QVComment(std::string itemId, std::string objectId) : QVEntryBase(std::move(itemId), std::move(objectId)) {}

  std::string text() const { return propertyStringValueWithName("text"); }
  bool isDeleted() const { return propertyBoolValueWithName("is_deleted"); }
  bool isPagePositionComment() const { return propertyBoolValueWithName("is_page_position"); }
  bool isModified() const { return propertyBoolValueWithName("is_modified"); }
  int type() const { return propertyIntValueWithName("type"); }
  bool hasRichText() const { return propertyBoolValueWithName("has_rich_text"); }
  std::string richText() const { return propertyStringValueWithName("rich_text"); }
  unsigned richTextFormat() const { return static_cast<unsigned>(propertyIntValueWithName("rich_text_format")); }
  // Follows the "actor" the core reports.
  std::shared_ptr<QVBinderMember> commenter();
  // The first page found, kept.
  std::shared_ptr<QVPage> page();
  std::shared_ptr<QVFlow> flow() { return getFlow(); }
  uint64_t updatedTime() const { return propertyUInt64ValueWithName("updated_time"); }
  uint64_t createdTime() const { return propertyUInt64ValueWithName("created_time"); }
  bool canEdit() const { return propertyBoolValueWithName("can_edit"); }
  bool canShare() const { return propertyBoolValueWithName("can_share"); }
  bool canDelete() const { return propertyBoolValueWithName("can_delete"); }
  bool hasMedia() const { return propertyBoolValueWithName("has_media"); }
  // Absent for an empty text.
  std::optional<std::string> mediaURL() const;
  std::string mediaPath() const { return propertyStringValueWithName("media_path"); }
  uint64_t mediaDuration() const { return propertyUInt64ValueWithName("media_duration"); }
  uint64_t mediaSize() const { return propertyUInt64ValueWithName("media_size"); }
  bool isServerComment() const { return propertyBoolValueWithName("is_server_comment"); }

  const std::shared_ptr<QVBinderMember>& actor() const { return actor_; }
  void setActor(std::shared_ptr<QVBinderMember> actor) { actor_ = std::move(actor); }
  void setPage(std::shared_ptr<QVPage> page) { page_ = std::move(page); }

  // The local path of the comment's media, downloaded when needed.
  void fetchMediaPathWithProgressHandler(ProgressHandler progress, PathCompletion completion) {
    fetchResourcePathWithName("media_path", std::move(progress), std::move(completion));
  }

 private:
  std::shared_ptr<QVBinderMember> actor_;
  std::shared_ptr<QVPage> page_;
};
