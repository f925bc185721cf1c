// One page of a binder (a page of a document, an image, a whiteboard, a web
// page, a clip): read from the core by property name, with a few derived
// objects kept, and the page's one-shot operations. Item id: the page id;
// object id: the binder id.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/entry/QVEntryBase.h"

class QVBaseMember;
class QVComment;
class QVFile;
class QVPageElement;
class QVResource;

class QVPage : public QVEntryBase {
 public:
  // Page types (BoardPageType).
  static constexpr unsigned kPageTypeWhiteboard = 0;
  static constexpr unsigned kPageTypeNotSupported = 1;
  static constexpr unsigned kPageTypeImage = 10;
  static constexpr unsigned kPageTypeWeb = 20;
  static constexpr unsigned kPageTypeVideo = 30;
  static constexpr unsigned kPageTypeAudio = 40;
  static constexpr unsigned kPageTypePdf = 50;
  static constexpr unsigned kPageTypeUrl = 60;
  static constexpr unsigned kPageTypeNote = 70;
  static constexpr unsigned kPageTypeDesktopShare = 80;
  static constexpr unsigned kPageTypeGeo = 90;

  QVPage(std::string itemId, std::string objectId) : QVEntryBase(std::move(itemId), std::move(objectId)) {}

  // ---- Read from the core at every call ----
  uint64_t sequence() const { return propertyUInt64ValueWithName("PAGE_SEQUENCE"); }
  std::string name() const { return propertyStringValueWithName("name"); }
  uint64_t updatedTime() const { return propertyUInt64ValueWithName("updated_time"); }
  std::optional<std::string> url() const { return nonEmpty("url"); }
  float pageNumber() const { return static_cast<float>(propertyIntValueWithName("page_number")); }
  bool isServerPage() const { return propertyBoolValueWithName("is_server_page"); }
  uint64_t width() const { return propertyUInt64ValueWithName("width"); }
  uint64_t height() const { return propertyUInt64ValueWithName("height"); }
  // 0 for a video page, without reading.
  uint64_t rotate();
  uint64_t thumbnailRotate() const { return propertyUInt64ValueWithName("thumbnail_rotate"); }
  uint64_t elementsCount() const { return propertyUInt64ValueWithName("elements_count"); }
  uint64_t commentsCount() const { return propertyUInt64ValueWithName("comments_count"); }
  bool hasThumbnail() const { return propertyBoolValueWithName("has_thumbnail"); }
  bool previewable() const { return hasThumbnail(); }
  std::string thumbnailPath() const { return propertyStringValueWithName("thumbnail_path"); }
  std::string binderId() const { return propertyStringValueWithName("binder_id"); }
  bool isDeleted() const { return propertyBoolValueWithName("is_deleted"); }
  bool hasVector() const { return propertyBoolValueWithName("has_vector"); }
  std::string vectorPath() const { return propertyStringValueWithName("vector_path"); }
  // A file URL when a file is at that path, else the text itself; absent
  // without a text.
  std::optional<std::string> vectorURL() const;
  uint64_t vectorDuration() const { return propertyUInt64ValueWithName("vector_duration"); }
  uint64_t vectorSize() const { return propertyUInt64ValueWithName("vector_size"); }
  bool hasBackground() const { return propertyBoolValueWithName("has_background"); }
  std::string backgroundPath() const { return propertyStringValueWithName("background_path"); }
  bool hasOriginalImage() const { return propertyBoolValueWithName("has_original_image"); }
  bool hasFetchedOriginalImage() const { return propertyBoolValueWithName("original_image_exist"); }
  std::string originalImagePath() const { return propertyStringValueWithName("original_image_path"); }
  bool hasOriginalResource() const { return propertyBoolValueWithName("has_original_resource"); }
  // The file's resource name when the core names none.
  std::string originalDocumentName();
  std::string pageDescription() const { return propertyStringValueWithName("description"); }
  bool isSignPage() const { return propertyBoolValueWithName("is_signature"); }
  // The "page_tags" object; absent without one.
  std::optional<Json::Value> tags() const;
  bool isGif();

  // ---- Kept ----
  // Resolved once: an SVG document with a vector is shown as a web page.
  unsigned type();
  // The first creator found, kept.
  std::shared_ptr<QVBaseMember> creator();
  // Follows the id the core reports.
  std::shared_ptr<QVFile> file();
  std::shared_ptr<QVResource> originalResource();
  std::shared_ptr<QVFlow> flow();
  std::string description();

  void setCreator(std::shared_ptr<QVBaseMember> creator) { creator_ = std::move(creator); }
  void setFile(std::shared_ptr<QVFile> file) { file_ = std::move(file); }
  void setOriginalResource(std::shared_ptr<QVResource> resource) { originalResource_ = std::move(resource); }
  const std::optional<unsigned>& pageType() const { return pageType_; }
  void setPageType(std::optional<unsigned> type) { pageType_ = type; }
  bool isFetchingOriginalImage() const { return isFetchingOriginalImage_; }
  float originalFetchingProgress() const { return originalFetchingProgress_; }

  // ---- Operations ----
  // The page's annotation elements now, in order; empty when the core gave
  // no success at once.
  std::vector<std::shared_ptr<QVPageElement>> elements();
  // No when nothing was sent (no name, no core) or the core refused at once.
  bool renameWithNewName(const std::optional<std::string>& name);
  bool rotateWidthDegree(uint64_t degree);
  void setTempThumbnail(const std::string& path);
  void fetchThumbnailPathWithProgressHandler(ProgressHandler progress, PathCompletion completion);
  // Reports the page's vector path read again on success.
  void fetchVectorPathWithProgressHandler(ProgressHandler progress, PathCompletion completion);
  // One download at a time: a call while one runs joins it, and its handlers
  // hear the same progress and end.
  void fetchOriginalImagePathWithProgressHandler(ProgressHandler progress, PathCompletion completion);
  void fetchBackgroundPathWithProgressHandler(ProgressHandler progress, PathCompletion completion);
  // "CREATE_PAGE_COMMENT"; the completion is called once. The comment named
  // by the first answer, when it names one.
  std::shared_ptr<QVComment> createCommentWithText(const std::string& text, Completion completion);
  // Sends a comment request text under its request id.
  std::shared_ptr<QVComment> createOrUpdateCommentWithReuqest(const std::string& request, const std::string& requestId,
                                                              Completion completion);

 private:
  struct OriginalFetch;

  std::optional<std::string> nonEmpty(const std::string& key) const;
  // No when the command ended in failure before it returned (no core, or a
  // refusal at once).
  bool sendChange(QVISDKRequest request);

  bool isFetchingOriginalImage_ = false;
  float originalFetchingProgress_ = 0;
  std::shared_ptr<QVBaseMember> creator_;
  std::shared_ptr<QVFile> file_;
  std::shared_ptr<QVResource> originalResource_;
  std::optional<unsigned> pageType_;
  std::shared_ptr<OriginalFetch> originalFetch_;
};
