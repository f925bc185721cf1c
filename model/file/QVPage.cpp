/*
 * Answers a page's values from the core, changes the page by command and fetches the local paths
 * of its images. Several getters go through file() to the file's resource: type() looks there for
 * an SVG name, and originalDocumentName() for a fallback name. The path fetches all end in
 * fetchResourcePathWithName, and callers of the original image share one running download. Their
 * handlers hold the page weakly, so the page must be owned by a shared_ptr for them to reach it.
 */
#include "model/file/QVPage.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <utility>

#include "model/bridge/QVModelWrapper.h"
#include "model/common/QVLog.h"
#include "model/entry/QVEntityMakers.h"
#include "model/entry/QVMemo.h"
#include "model/file/QVFile.h"
#include "model/file/QVResource.h"
#include "model/member/QVBaseMember.h"
#include "model/records/QVString.h"

// The callers of the one original-image download that runs.
struct QVPage::OriginalFetch {
  // Later callers join these lists while the download runs. The page and both handlers of the
  // fetch share the struct, so the callers are still answered when the page goes first.
  std::vector<ProgressHandler> progress;
  std::vector<PathCompletion> completions;
};

namespace {

std::string Lower(std::string text) {
  // The parameter is unsigned char because tolower is undefined for negative values, which a plain
  // char may hold.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

std::optional<std::string> QVPage::nonEmpty(const std::string& key) const {
  std::string text = propertyStringValueWithName(key);
  if (text.empty()) return std::nullopt;
  return text;
}

uint64_t QVPage::rotate() { return type() == kPageTypeVideo ? 0 : propertyUInt64ValueWithName("rotate"); }

std::optional<std::string> QVPage::vectorURL() const {
  std::optional<std::string> text = nonEmpty("vector_url");
  if (!text) return std::nullopt;
  std::error_code ignored;
  if (std::filesystem::exists(*text, ignored)) return "file://" + *text;
  return text;
}

std::string QVPage::originalDocumentName() {
  std::string name = propertyStringValueWithName("original_resource_name");
  if (!name.empty()) return name;
  const std::shared_ptr<QVFile> owner = file();
  const std::shared_ptr<QVResource> resource = owner ? owner->resource() : nullptr;
  return resource ? resource->name() : name;
}

std::optional<Json::Value> QVPage::tags() const {
  const std::optional<std::string> text = nonEmpty("page_tags");
  if (!text) return std::nullopt;
  std::optional<Json::Value> tags = QVString::jsonObj(*text);
  // Valid JSON that is not an object, such as "[1]", counts as no tags.
  if (!tags || !tags->isObject()) return std::nullopt;
  return tags;
}

bool QVPage::isGif() {
  const std::shared_ptr<QVResource> resource = originalResource();
  return resource && resource->contentType() == "image/gif";
}

unsigned QVPage::type() {
  if (pageType_) return *pageType_;
  const std::shared_ptr<QVFile> owner = file();
  const std::shared_ptr<QVResource> resource = owner ? owner->resource() : nullptr;
  // A resource named "Logo.SVG" has the extension ".SVG", lowered to ".svg", and makes this a web
  // page if there is a vector; otherwise the core's page_type decides. Either result stays in
  // pageType_, so later calls skip the lookup.
  if (resource && Lower(std::filesystem::path(resource->name()).extension().string()) == ".svg" && hasVector()) {
    pageType_ = kPageTypeWeb;
  } else {
    pageType_ = static_cast<unsigned>(propertyIntValueWithName("page_type"));
  }
  return *pageType_;
}

std::shared_ptr<QVBaseMember> QVPage::creator() {
  // Unlike file() and originalResource(), a creator once made stays even if the id changes; while
  // the id is empty, the next call tries again.
  if (creator_) return creator_;
  const std::string id = propertyStringValueWithName("creator");
  if (!id.empty()) creator_ = std::make_shared<QVBaseMember>(id, objectId());
  return creator_;
}

std::shared_ptr<QVFile> QVPage::file() {
  // The file of a signature page is a signature document.
  return QVMemoised(file_, propertyStringValueWithName("file"), [&](const std::string& id) -> std::shared_ptr<QVFile> {
    if (isSignPage()) return QVMakeSignFile(id, objectId());
    return std::make_shared<QVFile>(id, objectId());
  });
}

std::shared_ptr<QVResource> QVPage::originalResource() {
  return QVMemoised(originalResource_, propertyStringValueWithName("original_resource"),
                    [&](const std::string& id) { return std::make_shared<QVResource>(id, objectId()); });
}

std::shared_ptr<QVFlow> QVPage::flow() {
  // A signature page has its flow on its file, so without a file there is none.
  if (isSignPage()) {
    const std::shared_ptr<QVFile> owner = file();
    return owner ? owner->getFlow() : nullptr;
  }
  return getFlow();
}

std::string QVPage::description() {
  return "type=[" + std::to_string(type()) + "], name = [" + name() + "], uuid = [" + uuid() + "]";
}

std::vector<std::shared_ptr<QVPageElement>> QVPage::elements() {
  QVISDKRequest request;
  request.setRequestType("RETRIEVE_LIST");
  request.setObjectId(objectId());
  request.setItemId(uuid());
  request.addDataWithKey("property", "elements");
  const QVISDKResponsePtr answer = sendCommandRequest(std::move(request), nullptr);
  std::vector<std::shared_ptr<QVPageElement>> elements;
  // Only an answer in hand when the call returns is read. A pending or failed one gives an empty
  // list, which the caller cannot tell from a page without elements.
  if (!answer || !answer->content() || answer->code() != QVISDKResponse::kCodeSuccess) return elements;
  const std::shared_ptr<QVISDKResponseData> data = answer->data();
  const auto items = data ? data->datasWithKey("elements") : std::nullopt;
  for (const QVISDKResponseData& item : items.value_or(std::vector<QVISDKResponseData>())) {
    const std::string id = item.stringValueWithKey("id").value_or(std::string());
    elements.push_back(QVPageElementOf(id, objectId()));
  }
  return elements;
}

bool QVPage::sendChange(QVISDKRequest request) {
  // The flag is shared with the completion, so an answer that comes after the return still writes
  // to live memory. The result is false only for a failure heard before the return; a command
  // still pending gives true.
  auto failed = std::make_shared<bool>(false);
  sendCommandRequest(std::move(request), [failed](const QVErrorOpt& error) { *failed = error.has_value(); });
  return !*failed;
}

bool QVPage::renameWithNewName(const std::optional<std::string>& name) {
  QVMODEL_LOG_INFO("rename page %s", uuid().c_str());
  // An absent name sends nothing and answers false; an empty one is sent.
  if (!name) return false;
  QVISDKRequest request;
  request.setRequestType("UPDATE_PAGE");
  request.setObjectId(objectId());
  request.setItemId(uuid());
  request.addDataWithKey("new_name", *name);
  return sendChange(std::move(request));
}

bool QVPage::rotateWidthDegree(uint64_t degree) {
  QVMODEL_LOG_INFO("rotate page %s", uuid().c_str());
  QVISDKRequest request;
  request.setRequestType("UPDATE_PAGE");
  request.setObjectId(objectId());
  request.setItemId(uuid());
  request.addDataWithKey("rotate", Json::UInt64(degree));
  return sendChange(std::move(request));
}

void QVPage::setTempThumbnail(const std::string& path) {
  QVMODEL_LOG_INFO("temporary thumbnail of page %s", uuid().c_str());
  QVISDKRequest request;
  request.setRequestType("UPDATE_PAGE_TEMP_THUMBNAIL");
  request.setObjectId(objectId());
  request.setItemId(uuid());
  request.addDataWithKey("temp_thumbnail", path);
  sendCommandRequest(std::move(request), nullptr);
}

void QVPage::fetchThumbnailPathWithProgressHandler(ProgressHandler progress, PathCompletion completion) {
  fetchResourcePathWithName("thumbnail_path", std::move(progress), std::move(completion));
}

void QVPage::fetchBackgroundPathWithProgressHandler(ProgressHandler progress, PathCompletion completion) {
  fetchResourcePathWithName("background_path", std::move(progress), std::move(completion));
}

void QVPage::fetchVectorPathWithProgressHandler(ProgressHandler progress, PathCompletion completion) {
  fetchResourcePathWithName(
      "vector_path", std::move(progress),
      [weak = std::weak_ptr<QVEntryBase>(weak_from_this()), completion = std::move(completion)](
          const QVErrorOpt& error, const std::optional<std::string>& path) {
        if (!completion) return;
        if (error || !path) return completion(error, path);
        // The path handed on is vectorPath() read after the fetch, not the one the fetch brought.
        // If the page is gone by then, the completion hears neither an error nor a path.
        const auto self = std::static_pointer_cast<QVPage>(weak.lock());
        completion(std::nullopt, self ? std::optional<std::string>(self->vectorPath()) : std::nullopt);
      });
}

void QVPage::fetchOriginalImagePathWithProgressHandler(ProgressHandler progress, PathCompletion completion) {
  if (isFetchingOriginalImage_ && originalFetch_) {
    // The download already running answers this caller too.
    if (progress) originalFetch_->progress.push_back(std::move(progress));
    if (completion) originalFetch_->completions.push_back(std::move(completion));
    return;
  }
  // Flag and fetch are set before the request goes out, because an answer during the call clears
  // both; set afterwards, they would mark a finished download as running.
  isFetchingOriginalImage_ = true;
  auto fetch = std::make_shared<OriginalFetch>();
  if (progress) fetch->progress.push_back(std::move(progress));
  if (completion) fetch->completions.push_back(std::move(completion));
  originalFetch_ = fetch;
  const std::weak_ptr<QVEntryBase> weak = weak_from_this();
  fetchResourcePathWithName(
      "original_image_path",
      [weak, fetch](uint64_t bytes, uint64_t total) {
        if (const auto self = std::static_pointer_cast<QVPage>(weak.lock())) {
          // 256 of 1024 bytes gives 0.25; an unknown total of 0 gives 0 instead of a division by
          // zero.
          self->originalFetchingProgress_ = total == 0 ? 0 : static_cast<float>(bytes) / static_cast<float>(total);
        }
        // The loop runs over a copy, since a handler may ask for the image again and so add to the
        // list, which could invalidate the iterators.
        for (const ProgressHandler& told : std::vector<ProgressHandler>(fetch->progress)) told(bytes, total);
      },
      [weak, fetch](const QVErrorOpt& error, const std::optional<std::string>& path) {
        if (const auto self = std::static_pointer_cast<QVPage>(weak.lock())) {
          // The state is cleared before the completions are told, so one that asks again starts a
          // new download instead of joining the finished one.
          self->isFetchingOriginalImage_ = false;
          if (self->originalFetch_ == fetch) self->originalFetch_.reset();
        }
        const std::vector<PathCompletion> completions = std::move(fetch->completions);
        fetch->completions.clear();
        fetch->progress.clear();
        for (const PathCompletion& told : completions) told(error, path);
      });
}

std::shared_ptr<QVComment> QVPage::createCommentWithText(const std::string& text, Completion completion) {
  QVMODEL_LOG_INFO("comment on page %s", uuid().c_str());
  QVISDKRequest request;
  request.setRequestType("CREATE_PAGE_COMMENT");
  request.setRequestId(QVString::GUID());
  request.setObjectId(objectId());
  request.setItemId(uuid());
  request.addDataWithKey("text", text);
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  if (wrapper && wrapper->isSendNotificationOffWithBoardId(binderId())) request.setSilient(true);
  // The request travels as JSON text and is parsed back by the next method, which sets the same
  // GUID on the request it sends.
  return createOrUpdateCommentWithReuqest(request.serializeAsString().value_or(std::string()), request.requestId(),
                                          std::move(completion));
}

std::shared_ptr<QVComment> QVPage::createOrUpdateCommentWithReuqest(const std::string& text,
                                                                    const std::string& requestId,
                                                                    Completion completion) {
  QVISDKRequest request;
  Json::Value content;
  if (QVString::parseJson(text, &content)) request.setContent(std::move(content));
  request.setRequestId(requestId);
  const QVISDKResponsePtr answer = sendCommandRequest(std::move(request), std::move(completion));
  // Looser than elements(): any code but failed is accepted, so a pending answer that already
  // carries a comment_id yields a comment. The completion is told separately from this return
  // value.
  if (!answer || !answer->content() || answer->code() == QVISDKResponse::kCodeFailed) return nullptr;
  const std::shared_ptr<QVISDKResponseData> data = answer->data();
  const std::string id = data ? data->stringValueWithKey("comment_id").value_or(std::string()) : std::string();
  return id.empty() ? nullptr : QVMakeComment(id, objectId());
}
