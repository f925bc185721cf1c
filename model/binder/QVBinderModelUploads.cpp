// New files of a binder from local content: whiteboards, links, images, web
// pages, videos, clips, recordings and locations ("CREATE_FILE"), the upload
// of a prepared file ("UPLOAD_ORIGINAL_FILE") and its cancellation, and the
// placeholders of files still being prepared here. Each command ends with
// exactly one call of its completion.
#include <filesystem>
#include <utility>

#include "model/binder/QVBinderFiles.h"
#include "model/binder/QVBinderModel.h"
#include "model/binder/QVBinderModelImp.h"
#include "model/bridge/QVRequestCopies.h"
#include "model/common/QVLog.h"
#include "model/feed/QVConvertFeed.h"
#include "model/file/QVConvertFile.h"
#include "model/file/QVFile.h"
#include "model/file/QVFolder.h"
#include "model/member/QVBinderMember.h"

namespace {

// An absent value leaves its key out of the request, while an empty string is still sent. Names do
// not go through here: they are sent even when absent, as an empty string.
void AddUploadValue(QVISDKRequest& request, const char* key, const std::optional<std::string>& value) {
  if (value) request.addDataWithKey(key, *value);
}

// Missing data and a missing key both become an empty string, so callers need a single empty()
// test.
std::string UploadDataString(const std::shared_ptr<QVISDKResponseData>& data, const std::string& key) {
  return data ? data->stringValueWithKey(key).value_or(std::string()) : std::string();
}

// Completion adapters: the creates but the clip's tell only the error.
QVBinderModelImp::FileCompletion ErrorOnly(QVEntryBase::Completion completion) {
  // The adapter is callable even when the completion it wraps is empty, so the check has to be
  // made in here; a later test of the adapter would not notice.
  return [completion = std::move(completion)](const QVErrorOpt& error, const std::shared_ptr<QVFile>&) {
    if (completion) completion(error);
  };
}

}  // namespace

// ---- Creates ----

QVISDKRequest QVBinderModelImp::createFileRequest(const std::string& type, const std::shared_ptr<QVFolder>& parentFolder) {
  // Builds what the creates have in common; the caller adds the content keys for its type. The
  // item id is the parent folder's and stays unset when no folder is given.
  QVISDKRequest create = binderRequest("CREATE_FILE");
  if (sendNotificationOff()) create.setSilient(true);
  create.addDataWithKey("type", type);
  // Sent whether it is true or false, unlike the silent mark above, which is set just when
  // notifications are off.
  create.addOptionWithKey("supress_feed", needSupressFeed());
  if (parentFolder) create.setItemId(parentFolder->uuid());
  return create;
}

// Needs no local file, so there are no copies to look after and no progress to tell.
std::shared_ptr<QVFile> QVBinderModelImp::createWhiteboardFile(uint64_t width, uint64_t height,
                                                               const std::optional<std::string>& name,
                                                               const std::shared_ptr<QVFolder>& parentFolder,
                                                               Completion completion) {
  QVMODEL_LOG_INFO("create whiteboard in binder %s", objectId().c_str());
  // The comma runs the refusal, which answers the completion, and then returns null. A width or
  // height of zero ends here without a request.
  if (width == 0 || height == 0) return refuse(completion), nullptr;
  QVISDKRequest create = createFileRequest("whiteboard", parentFolder);
  create.addDataWithKey("width", Json::UInt64(width));
  create.addDataWithKey("height", Json::UInt64(height));
  create.addDataWithKey("name", name.value_or(std::string()));
  return createPageWithRequest(std::move(create), nullptr, ErrorOnly(std::move(completion)));
}

// An absent link is refused here, but an empty one is sent on for the core to judge.
std::shared_ptr<QVFile> QVBinderModelImp::createUrlFile(const std::optional<std::string>& url,
                                                        const std::optional<std::string>& name,
                                                        const std::shared_ptr<QVFolder>& parentFolder,
                                                        Completion completion) {
  QVMODEL_LOG_INFO("create link in binder %s", objectId().c_str());
  if (!url) return refuse(completion), nullptr;
  QVISDKRequest create = createFileRequest("url", parentFolder);
  create.addDataWithKey("url", *url);
  create.addDataWithKey("name", name.value_or(std::string()));
  return createPageWithRequest(std::move(create), nullptr, ErrorOnly(std::move(completion)));
}

// Asks for more than the other media creates: the image, its thumbnail and a size other than zero
// are required, and just the original image is optional.
std::shared_ptr<QVFile> QVBinderModelImp::createImageFile(
    const std::optional<std::string>& path, const std::optional<std::string>& name, uint64_t width, uint64_t height,
    const std::optional<std::string>& thumbnailPath, const std::optional<std::string>& originalImage,
    const std::shared_ptr<QVFolder>& parentFolder, CreateProgress progress, Completion completion) {
  QVMODEL_LOG_INFO("create image in binder %s", objectId().c_str());
  QVRequestCopies copies;
  // Refused before anything is copied, so a refusal leaves no copies behind.
  if (!path || !thumbnailPath || width == 0 || height == 0) return refuse(completion), nullptr;
  const std::string image = *copies.copyOf(path);
  const std::string thumbnail = *copies.copyOf(thumbnailPath);
  QVISDKRequest create = createFileRequest("image", parentFolder);
  create.addDataWithKey("width", Json::UInt64(width));
  create.addDataWithKey("height", Json::UInt64(height));
  create.addDataWithKey("path", image);
  // An empty name counts as absent here, unlike in the other creates. The fallback is the file
  // name of the copy without its last extension: a copy ending in "photo.png" gives "photo".
  create.addDataWithKey("name", name && !name->empty() ? *name : std::filesystem::path(image).stem().string());
  create.addDataWithKey("thumbnail_path", thumbnail);
  // Without an original image the key is left out.
  AddUploadValue(create, "original_path", copies.copyOf(originalImage));
  // The request can still be reading the files after this method has returned, so the copies are
  // tied to the completion and removed when it ends. This gives up the local object, so any
  // further copy has to be taken before this line.
  return createPageWithRequest(std::move(create), std::move(progress),
                               std::move(copies).removingAtEnd(ErrorOnly(std::move(completion))));
}

// The copy is taken first and its result doubles as the check: an absent path yields no copy and
// is refused before a request is built.
std::shared_ptr<QVFile> QVBinderModelImp::createWebFile(const std::optional<std::string>& path,
                                                        const std::optional<std::string>& name,
                                                        const std::shared_ptr<QVFolder>& parentFolder,
                                                        CreateProgress progress, Completion completion) {
  QVMODEL_LOG_INFO("create web page in binder %s", objectId().c_str());
  QVRequestCopies copies;
  const std::optional<std::string> file = copies.copyOf(path);
  if (!file) return refuse(completion), nullptr;
  QVISDKRequest create = createFileRequest("web", parentFolder);
  create.addDataWithKey("path", *file);
  create.addDataWithKey("name", name.value_or(std::string()));
  return createPageWithRequest(std::move(create), std::move(progress),
                               std::move(copies).removingAtEnd(ErrorOnly(std::move(completion))));
}

// Just the video itself is required. A width, height or duration of zero is passed on as it is,
// unlike in createImageFile, and absent previews are left out of the request.
std::shared_ptr<QVFile> QVBinderModelImp::createVideoFile(
    const std::optional<std::string>& path, const std::optional<std::string>& name, uint64_t width, uint64_t height,
    const std::optional<std::string>& thumbnailPath, const std::optional<std::string>& backgroundPath,
    uint64_t mediaDuration, const std::shared_ptr<QVFolder>& parentFolder, CreateProgress progress,
    Completion completion) {
  QVMODEL_LOG_INFO("create video in binder %s", objectId().c_str());
  QVRequestCopies copies;
  const std::optional<std::string> video = copies.copyOf(path);
  if (!video) return refuse(completion), nullptr;
  QVISDKRequest create = createFileRequest("video", parentFolder);
  create.addDataWithKey("path", *video);
  create.addDataWithKey("name", name.value_or(std::string()));
  AddUploadValue(create, "thumbnail_path", copies.copyOf(thumbnailPath));
  AddUploadValue(create, "background_path", copies.copyOf(backgroundPath));
  create.addDataWithKey("width", Json::UInt64(width));
  create.addDataWithKey("height", Json::UInt64(height));
  // The duration goes to the core unchanged, so the caller has to use the unit the core expects.
  create.addDataWithKey("media_length", Json::UInt64(mediaDuration));
  return createPageWithRequest(std::move(create), std::move(progress),
                               std::move(copies).removingAtEnd(ErrorOnly(std::move(completion))));
}

// The one create here whose caller receives the new file with the completion, so the completion is
// passed on without ErrorOnly.
std::shared_ptr<QVFile> QVBinderModelImp::createClipFile(
    const std::optional<std::string>& path, const std::optional<std::string>& name, uint64_t width, uint64_t height,
    const std::optional<std::string>& thumbnailPath, const std::optional<std::string>& backgroundPath,
    const std::shared_ptr<QVFolder>& parentFolder, CreateProgress progress, FileCompletion completion) {
  QVMODEL_LOG_INFO("create clip in binder %s", objectId().c_str());
  QVRequestCopies copies;
  const std::optional<std::string> clip = copies.copyOf(path);
  if (!clip) {
    // Written out because this completion also takes a file; a refusal gives the error and a null
    // file, once.
    if (completion) completion(QVError::errorWithCode(400, std::nullopt), nullptr);
    return nullptr;
  }
  // The core knows a clip under the type "note".
  QVISDKRequest create = createFileRequest("note", parentFolder);
  create.addDataWithKey("path", *clip);
  create.addDataWithKey("name", name.value_or(std::string()));
  create.addDataWithKey("width", Json::UInt64(width));
  create.addDataWithKey("height", Json::UInt64(height));
  AddUploadValue(create, "thumbnail_path", copies.copyOf(thumbnailPath));
  AddUploadValue(create, "background_path", copies.copyOf(backgroundPath));
  return createPageWithRequest(std::move(create), std::move(progress),
                               std::move(copies).removingAtEnd(std::move(completion)));
}

// Follows createVideoFile without a size: the recording is required, the two pictures are
// optional, and the duration is sent as media_length.
std::shared_ptr<QVFile> QVBinderModelImp::createAudioFile(
    const std::optional<std::string>& path, const std::optional<std::string>& name,
    const std::optional<std::string>& thumbnailPath, const std::optional<std::string>& backgroundPath,
    uint64_t mediaDuration, const std::shared_ptr<QVFolder>& parentFolder, CreateProgress progress,
    Completion completion) {
  QVMODEL_LOG_INFO("create recording in binder %s", objectId().c_str());
  QVRequestCopies copies;
  const std::optional<std::string> audio = copies.copyOf(path);
  if (!audio) return refuse(completion), nullptr;
  QVISDKRequest create = createFileRequest("audio", parentFolder);
  create.addDataWithKey("path", *audio);
  create.addDataWithKey("name", name.value_or(std::string()));
  AddUploadValue(create, "thumbnail_path", copies.copyOf(thumbnailPath));
  AddUploadValue(create, "background_path", copies.copyOf(backgroundPath));
  create.addDataWithKey("media_length", Json::UInt64(mediaDuration));
  return createPageWithRequest(std::move(create), std::move(progress),
                               std::move(copies).removingAtEnd(ErrorOnly(std::move(completion))));
}

// Sends the location's file together with a list of named texts. Path and tags are both required,
// and they are checked before anything is copied.
std::shared_ptr<QVFile> QVBinderModelImp::createGeoLocation(
    const std::optional<std::string>& path, uint64_t pageWidth, uint64_t pageHeight,
    const std::optional<std::string>& name, const std::shared_ptr<QVFolder>& parentFolder,
    const std::optional<std::string>& thumbnailPath,
    const std::optional<std::map<std::string, std::optional<std::string>>>& tags, CreateProgress progress,
    Completion completion) {
  QVMODEL_LOG_INFO("create location in binder %s", objectId().c_str());
  QVRequestCopies copies;
  if (!path) return refuse(completion), nullptr;
  // An absent map is refused with its own text, but an empty map is accepted and sends an empty
  // list. When the path is missing too, the refusal above comes first.
  if (!tags) return refuse(completion, "can't found tags"), nullptr;
  QVISDKRequest create = createFileRequest("geo_location", parentFolder);
  create.addDataWithKey("path", *copies.copyOf(path));
  create.addDataWithKey("name", name.value_or(std::string()));
  create.addDataWithKey("width", Json::UInt64(pageWidth));
  create.addDataWithKey("height", Json::UInt64(pageHeight));
  // The thumbnail goes as given.
  AddUploadValue(create, "thumbnail_path", thumbnailPath);
  // Created as an array so that it is sent as [] and not as null when no tag is left.
  Json::Value sent(Json::arrayValue);
  for (const auto& [tagName, text] : *tags) {
    // A tag needs a name and a text, though the text may be empty. From "" with "x", "a" with "1"
    // and "b" without a text, just "a" is sent.
    if (tagName.empty() || !text) continue;
    Json::Value tag;
    tag["name"] = tagName;
    tag["string_value"] = *text;
    sent.append(tag);
  }
  create.addDataWithKey("tags", sent);
  return createPageWithRequest(std::move(create), std::move(progress),
                               std::move(copies).removingAtEnd(ErrorOnly(std::move(completion))));
}

// Last step of the creates. The file of a pending request is returned at once, and the completion
// later gets a QVFile object of its own, so the two are to be matched by id and not by pointer.
std::shared_ptr<QVFile> QVBinderModelImp::createPageWithRequest(QVISDKRequest request, CreateProgress progress,
                                                                FileCompletion completion) {
  // Copied so that the callback can build the file without touching this object, which may be gone
  // when the answer arrives.
  const std::string binderId = objectId();
  const QVISDKResponsePtr immediate = sendCommandRequestWithData(
      std::move(request),
      [binderId, completion = std::move(completion)](const QVErrorOpt& error, const QVISDKResponsePtr& answer) {
        if (!completion) return;
        if (error) return completion(error, nullptr);
        const std::string fileId = createdFileId(answer);
        // A success that names no file is passed on as a success with a null file. Callers have to
        // allow for that; uploadFile turns the same case into an error.
        completion(std::nullopt, fileId.empty() ? nullptr : std::make_shared<QVFile>(fileId, binderId));
      },
      [progress = std::move(progress)](const QVISDKResponseData& data) {
        if (!progress) return;
        // The progress is a fraction: 512 of 2048 bytes gives 0.25. The division is done in
        // double, and just its result is narrowed to float.
        const uint64_t total = data.unit64ValueWithKey("total_bytes");
        // Nothing to send yet is nothing done, not a division by zero.
        progress(total == 0 ? 0.0f
                            : static_cast<float>(static_cast<double>(data.unit64ValueWithKey("bytes")) /
                                                 static_cast<double>(total)));
      });
  return pendingFileOf(immediate);
}

// In the final answer of a create, file_id holds a list of entries and the new id is the item_id
// of the first. With entries F1 and F2 the result is F1; an empty list or a missing key gives an
// empty string.
std::string QVBinderModelImp::createdFileId(const QVISDKResponsePtr& answer) {
  const std::shared_ptr<QVISDKResponseData> data = answer ? answer->data() : nullptr;
  const auto made = data ? data->datasWithKey("file_id") : std::nullopt;
  return made && !made->empty() ? made->front().stringValueWithKey("item_id").value_or(std::string()) : std::string();
}

// Gives a file just while the request is pending. One that was finished or refused at once returns
// null, and its outcome comes through the completion. In the pending answer file_id is a plain
// string, not the list createdFileId reads.
std::shared_ptr<QVFile> QVBinderModelImp::pendingFileOf(const QVISDKResponsePtr& immediate) {
  if (!immediate || immediate->code() != QVISDKResponse::kCodePending) return nullptr;
  const std::string fileId = UploadDataString(immediate->data(), "file_id");
  return fileId.empty() ? nullptr : std::make_shared<QVFile>(fileId, objectId());
}

// ---- Upload of a prepared file ----

std::shared_ptr<QVFile> QVBinderModelImp::uploadFile(const std::optional<std::string>& path,
                                                     const std::optional<std::string>& name,
                                                     const std::shared_ptr<QVFolder>& parentFolder,
                                                     ProgressHandler progress, FileCompletion completion) {
  QVMODEL_LOG_INFO("upload file into binder %s", objectId().c_str());
  // Used both as the name sent and as the key of the placeholder, so it must equal the name given
  // to startConvertFile for the two to meet.
  const std::string fileName = name.value_or(std::string());
  QVRequestCopies copies;
  const std::optional<std::string> file = copies.copyOf(path);
  if (!file) {
    // Refused before the placeholder is touched, so a missing file does not leave it marked as
    // uploading.
    if (completion) completion(QVError::errorWithCode(400, std::nullopt), nullptr);
    return nullptr;
  }
  std::string uploadId;
  std::string uploadFileId;
  // A reference and not a copy: the entry erased after sending has to go from the binder's own
  // map.
  auto& placeholders = binderFiles().downloadingItemsMap();
  const auto placeholder = placeholders.find(fileName);
  // A file that was prepared here goes on under its placeholder's ids, so that the core's upload
  // belongs to the feed already shown. The feed's id becomes upload_id and its prepared file's id
  // upload_file_id.
  if (placeholder != placeholders.end() && placeholder->second) {
    placeholder->second->setConvertStatus(QVFeed::kConvertUploading);
    uploadId = placeholder->second->uuid();
    if (const auto prepared = placeholder->second->downLoadingFile()) uploadFileId = prepared->uuid();
  } else {
    // Without a placeholder the two ids are fetched here, the file's id first. One that stays
    // empty is left out of the request below.
    fetchCovertFileUuid(uploadFileId, uploadId);
  }
  QVISDKRequest upload = binderRequest("UPLOAD_ORIGINAL_FILE");
  if (sendNotificationOff()) upload.setSilient(true);
  upload.addDataWithKey("path", *file);
  upload.addDataWithKey("name", fileName);
  if (!uploadId.empty()) upload.addDataWithKey("upload_id", uploadId);
  if (!uploadFileId.empty()) upload.addDataWithKey("upload_file_id", uploadFileId);
  upload.addOptionWithKey("supress_feed", needSupressFeed());
  if (parentFolder) upload.setItemId(parentFolder->uuid());

  const std::string binderId = objectId();
  // The progress handler gets both byte counts, not the fraction that the creates tell.
  const QVISDKResponsePtr immediate = sendCommandRequestWithData(
      std::move(upload),
      [binderId, completion = std::move(copies).removingAtEnd(std::move(completion))](
          const QVErrorOpt& error, const QVISDKResponsePtr& answer) {
        if (!completion) return;
        if (error) return completion(error, nullptr);
        // In the final answer of an upload file_id is a plain string, so createdFileId would not
        // find it.
        const std::string fileId = UploadDataString(answer ? answer->data() : nullptr, "file_id");
        // A success that names no file did not upload one.
        if (fileId.empty()) return completion(QVError::errorWithCode(500, std::nullopt), nullptr);
        completion(std::nullopt, std::make_shared<QVFile>(fileId, binderId));
      },
      [progress = std::move(progress)](const QVISDKResponseData& data) {
        // Whole byte counts: a float would round files past 16 MiB.
        if (progress) progress(data.unit64ValueWithKey("bytes"), data.unit64ValueWithKey("total_bytes"));
      });
  // Just a pending answer is looked at for the feed; a request that ended at once leaves the
  // placeholder map as it is.
  if (immediate && immediate->code() == QVISDKResponse::kCodePending) {
    // The feed the core made for the upload replaces the placeholder.
    const std::string feedId = UploadDataString(immediate->data(), "feed_id");
    // An empty id and an unknown one both end as end(), so one test covers them. The feed is found
    // just if it is already in feedsMap_ when the send returns.
    const auto feed = feedId.empty() ? feedsMap_.end() : feedsMap_.find(feedId);
    if (feed != feedsMap_.end() && feed->second) {
      // The entry is erased by the name of the core's feed, and a name without a placeholder
      // erases nothing.
      const std::string feedFileName = feed->second->fileName();
      if (!feedFileName.empty()) placeholders.erase(feedFileName);
    }
  }
  return pendingFileOf(immediate);
}

// The caller gets no answer: a failure is just logged. The command takes a list of files, here
// with a single id, which is empty for a null file.
void QVBinderModelImp::cancelUploadFile(const std::shared_ptr<QVFile>& file) {
  QVMODEL_LOG_INFO("cancel upload in binder %s", objectId().c_str());
  QVISDKRequest cancel = binderRequest("CANCEL_UPLOAD_FILE");
  Json::Value files(Json::arrayValue);
  files.append(file ? file->uuid() : std::string());
  cancel.addDataWithKey("files", files);
  sendCommandRequest(std::move(cancel), [](const QVErrorOpt& error) {
    if (error) QVMODEL_LOG_FAILED("cancel upload failed, error=%lld", static_cast<long long>(error->code));
  });
}

// ---- Placeholders of files being prepared ----

std::shared_ptr<QVConvertFeed> QVBinderModelImp::startConvertFile(const std::string& name, uint64_t fileLength,
                                                                  const std::shared_ptr<QVFolder>& folder,
                                                                  const std::shared_ptr<QVFlow>& flow) {
  auto& placeholders = binderFiles().downloadingItemsMap();
  // The name is the key for progress, cancellation and upload, so it can have one placeholder at a
  // time. An empty or repeated name returns null and tells no handle.
  if (name.empty() || placeholders.count(name) != 0) return nullptr;
  auto feed = QVConvertFeed::startPreparing(*this, name, fileLength, folder, selfMember(), flow);
  if (!feed) return nullptr;
  // Stored by name for the later calls and by id among the binder's feeds. Both are done before
  // the handles are told, so that a delegate asking for the feed already finds it.
  placeholders[name] = feed;
  feedsMap_[feed->uuid()] = feed;
  const QVBinderModelDelegate::Feeds feeds{feed};
  const QVBinderModelDelegate::Files files{feed->mockFile()};
  // The feed is announced before its file; cancelConvertFileWithName takes them back in the
  // reverse order.
  fanOut([&](QVBinderModel& handle, QVBinderModelDelegate& delegate) {
    delegate.binderModelDidCreateFeeds(handle, feeds);
    delegate.binderModelDidCreatedFiles(handle, files);
  });
  return feed;
}

// Answers from the same map that startConvertFile fills, so a file stops counting once its
// placeholder has been erased.
bool QVBinderModelImp::isFileDownloadingWithFileName(const std::string& name) {
  return QVConvertFeed::isPreparing(binderFiles().downloadingItemsMap(), name);
}

// Carries the progress of a preparation to the handles. An empty or unknown name, or an entry
// without a feed, changes nothing and tells nobody.
bool QVBinderModelImp::updateConvertFileProgress(const std::string& name, float progress) {
  const auto& placeholders = binderFiles().downloadingItemsMap();
  const auto found = name.empty() ? placeholders.end() : placeholders.find(name);
  if (found == placeholders.end() || !found->second) return false;
  // Holds the feed itself, because a delegate told below may cancel the preparation and erase the
  // entry that found points to.
  const std::shared_ptr<QVConvertFeed> feed = found->second;
  feed->setPreparedProgress(progress);
  const std::shared_ptr<QVConvertFile> file = feed->mockFile();
  // Feed and file are both brought up to date before the handles are told, so a delegate reads the
  // same progress from either.
  if (file) file->setDownloadPercent(progress);
  const QVBinderModelDelegate::Feeds feeds{feed};
  fanOut([&](QVBinderModel& handle, QVBinderModelDelegate& delegate) {
    delegate.binderModelDidUpdateFeeds(handle, feeds);
    if (file) delegate.binderModelDidUpdatedFiles(handle, {file});
  });
  return false;
}

// Ends a preparation by name. Without a placeholder nothing happens, so cancelling twice tells the
// handles once.
void QVBinderModelImp::cancelConvertFileWithName(const std::string& name) {
  auto& placeholders = binderFiles().downloadingItemsMap();
  const auto found = name.empty() ? placeholders.end() : placeholders.find(name);
  if (found == placeholders.end() || !found->second) return;
  // Taken before the erase, which destroys the entry and makes found unusable.
  const std::shared_ptr<QVConvertFeed> feed = found->second;
  // The name is free again before the handles are told, so a delegate can start a new preparation
  // under it right away.
  placeholders.erase(found);
  // The feed stays among the binder's feeds, marked cancelled.
  feed->cancelPreparation();
  const std::shared_ptr<QVConvertFile> file = feed->mockFile();
  const QVBinderModelDelegate::Feeds feeds{feed};
  fanOut([&](QVBinderModel& handle, QVBinderModelDelegate& delegate) {
    // A feed without a prepared file is still taken back; just the call for the file is left out.
    if (file) delegate.binderModelDidDeletedFiles(handle, {file});
    delegate.binderModelDidDeleteFeeds(handle, feeds);
  });
}
