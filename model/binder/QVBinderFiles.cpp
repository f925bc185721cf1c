/*
 * Keeps a live list of one folder's files for a client of an open binder, and sends the file
 * commands to the core. A listing call subscribes through lists_ and merges in the uploads under
 * way. Later pushes come to handleRetreveAllFilesUpdate, which first brings the stored list up to
 * date and only then tells the sender's delegate. Page counts and lookups by id read the sender's
 * stored list without asking for one, so they find nothing until that sender has listed a folder.
 * Commands refuse bad input at once with error 400, and otherwise hand the completion on with the
 * request. Callbacks hold this object weakly, so it may go while a subscription or a posted check
 * is pending.
 */
#include "model/binder/QVBinderFiles.h"

#include <algorithm>
#include <utility>

#include "model/binder/QVBinderModel.h"
#include "model/binder/QVBinderModelImp.h"
#include "model/binder/QVBinderSignatures.h"
#include "model/binder/QVSignFolder.h"
#include "model/bridge/QVModelWrapper.h"
#include "model/common/QVLog.h"
#include "model/feed/QVConvertFeed.h"
#include "model/file/QVConvertFile.h"
#include "model/file/QVFile.h"
#include "model/file/QVFolder.h"
#include "model/file/QVPage.h"
#include "model/sign/QVSignFile.h"
#include "platform/MainLoop.h"

namespace {

// A conversion that ended in failure (BoardResourceStatus 40 to 80).
bool ConvertFailed(int status) { return status >= 40 && status <= 80 && status % 10 == 0; }
// The status of a conversion that ended well. It lies outside the range ConvertFailed accepts, so
// one status never counts as both outcomes.
constexpr int kConverted = 30;

// Two nulls are the same folder, the top level, while null and a real folder differ. Two separate
// objects for one folder still match through isEqualToEntry, which is reached only when neither is
// null.
bool SameFolder(const std::shared_ptr<QVFolder>& one, const std::shared_ptr<QVFolder>& other) {
  return one == other || (one && other && one->isEqualToEntry(*other));
}

}  // namespace

// binderId is copied into the base, the lists and the factory lambda. Moving it into the base,
// which is initialised first, would leave the later members an emptied id.
QVBinderFiles::QVBinderFiles(std::string binderId, const std::shared_ptr<QVBinderModelImp>& binder)
    : QVEntryBase(std::string(), binderId),
      binder_(binder),
      lists_(binderId, "files", [binderId](const std::string& id) { return std::make_shared<QVFile>(id, binderId); }) {}

QVEntityList<QVFile> QVBinderFiles::filesInFolder(const std::shared_ptr<QVFolder>& folder,
                                                  const std::shared_ptr<QVBinderModel>& sender) {
  QVMODEL_LOG_INFO("files of %s", folder ? folder->uuid().c_str() : "the top level");
  // Answered before lists_ is touched, so a sign folder neither subscribes the sender nor replaces
  // the list it has.
  if (std::dynamic_pointer_cast<QVSignFolder>(folder)) {
    QVEntityList<QVFile> files;
    const std::shared_ptr<QVBinderModelImp> binder = binder_.lock();
    // A binder that has gone and signatures that are not available both end as an empty optional,
    // which the loop reads as an empty list.
    const auto signFiles = binder ? binder->binderSignatures().signFiles() : std::nullopt;
    for (const auto& file : signFiles.value_or(QVEntityList<QVSignFile>())) {
      if (file->state() != QVSignFile::kStatusPreparing) files.push_back(file);
    }
    return files;
  }
  // The push callback may run after this object has gone, so it takes a weak pointer and does
  // nothing when the lock fails.
  List* list = lists_.listFor(
      folder, sender,
      [weak = weak_from_this()](const std::string& requestId, const QVErrorOpt& error,
                                const QVISDKResponsePtr& response) {
        if (const auto self = std::static_pointer_cast<QVBinderFiles>(weak.lock())) {
          self->handleRetreveAllFilesUpdate(requestId, error, response);
        }
      });
  if (!list) return {};
  // Done on every call, not just at the subscription, so an upload begun since the last call shows
  // up too. It writes to the stored list, and the caller gets a copy of the result.
  mergeUploads(*list, folder);
  return list->dataArray;
}

// May run again and again on one list without doubling an entry. Putting the upload in dataMap
// under its uuid also matters later: when the core pushes an add with that id,
// handleRetreveAllFilesUpdate finds the upload and keeps it instead of making a second file.
void QVBinderFiles::mergeUploads(List& list, const std::shared_ptr<QVFolder>& folder) {
  for (const auto& [name, feed] : downloadingItemsMap_) {
    const std::shared_ptr<QVConvertFile> upload = feed ? feed->mockFile() : nullptr;
    if (!upload || !SameFolder(upload->parent(), folder)) continue;
    // emplace leaves an entry already stored under this id in place, so a file listed earlier is
    // not replaced by the placeholder.
    list.dataMap.emplace(upload->uuid(), upload);
    // Compared by entry, not by pointer, so a listed file that equals the upload keeps it from
    // being appended again.
    const bool listed = std::any_of(list.dataArray.begin(), list.dataArray.end(),
                                    [&](const auto& file) { return file->isEqualToEntry(*upload); });
    if (!listed) list.dataArray.push_back(upload);
  }
}

// Merges one push into the list its request id belongs to, collecting what changed, and calls the
// delegate after the last item. dataMap and dataArray must hold the same files, so both are
// changed together in the add and delete cases.
void QVBinderFiles::handleRetreveAllFilesUpdate(const std::string& requestId, const QVErrorOpt& error,
                                                const QVISDKResponsePtr& response) {
  List* found = lists_.listWithRequestId(requestId);
  // A push whose request no longer has a list is ignored.
  if (!found) return;
  List& list = *found;
  // Locked for the whole call, so the sender handed to the delegate by reference stays alive even
  // if the delegate lets go of its own handle.
  const std::shared_ptr<QVBinderModel> sender = list.sender.lock();
  if (error || !sender) {
    // Ended, or nobody asks any more: the next call of the sender asks anew.
    lists_.drop(found);
    // list refers to the entry just dropped, so nothing below may run.
    return;
  }
  const std::shared_ptr<QVBinderModelDelegate> delegate = sender->delegate();
  const std::shared_ptr<QVISDKResponseData> data = response ? response->data() : nullptr;
  if (!data) return;
  QVListChanges<QVFile> changes;
  // Told once the merge is done: a delegate may list another folder then,
  // which may move the list this merge writes to.
  std::vector<std::pair<std::shared_ptr<QVFile>, bool>> conversions;  // the file, and whether it failed
  for (const QVISDKResponseData& item : data->datasWithKey("files").value_or(std::vector<QVISDKResponseData>())) {
    const std::string id = item.stringValueWithKey("id").value_or(std::string());
    if (id.empty()) continue;
    // The iterator is used by the erase below, so nothing may be put into or taken from dataMap
    // between the two. file is a pointer of its own and keeps the object alive after it has left
    // both containers, so it can still be reported as deleted.
    const auto listed = list.dataMap.find(id);
    const std::shared_ptr<QVFile> file = listed == list.dataMap.end() ? nullptr : listed->second;
    switch (item.operationType()) {
      case QVISDKResponseData::kOperationDelete:
        // A delete for an id that is not listed changes nothing and is not told.
        if (!file) break;
        list.dataMap.erase(listed);
        list.dataArray.erase(std::remove(list.dataArray.begin(), list.dataArray.end(), file), list.dataArray.end());
        changes.deleted.push_back(file);
        break;
      case QVISDKResponseData::kOperationUpdate: {
        if (!file) break;
        // Cleared before the conversion status is read further down, so that the read does not
        // rest on what was cached before this push.
        file->cleanLocalCache();
        const std::optional<QVISDKResponseData> event = item.dataWithKey("event");
        const std::string name = event ? event->stringValueWithKey("name").value_or(std::string()) : std::string();
        // Upload steps are only noted on the file; the delegate learns of them through the updated
        // files. Progress is read for UPLOADING alone, and an unknown upload_status leaves the
        // file's status as it was.
        if (name == "FILE_UPLOAD") {
          const std::string status = event->stringValueWithKey("upload_status").value_or(std::string());
          if (status == "UPLOADING") {
            file->setConvertStatus(QVFile::kConvertStatusUploading);
            file->setUploadPercent(event->floatValueWithKey("progress"));
          } else if (status == "DONE") {
            file->setConvertStatus(QVFile::kConvertStatusUploaded);
          } else if (status == "ERROR") {
            file->setConvertStatus(QVFile::kConvertStatusUploadFailed);
          }
        } else if (name == "FILE_CONVERT_STATUS_CHANGED") {
          // The event says only that the status changed, so the value is read from the file. For
          // example, 60 marks the file failed and queues a failure, 30 queues a finish, and 45
          // queues nothing, since it is not a multiple of ten.
          const int status = file->resourceConvertStatus();
          if (ConvertFailed(status)) {
            file->setConvertStatus(QVFile::kConvertStatusConvertFailed);
            conversions.emplace_back(file, true);
          } else if (status == kConverted) {
            conversions.emplace_back(file, false);
          }
        }
        // Reached for a conversion outcome as well, so such a file is told twice: first as
        // converted or failed, then among the updated files.
        changes.updated.push_back(file);
        break;
      }
      case QVISDKResponseData::kOperationAdd: {
        // An id already listed is not added again. If it is the placeholder of an upload, the
        // server now has the file, so the placeholder is marked converted and stays in its place;
        // the delegate is not told of a new file.
        if (file) {
          if (const auto upload = std::dynamic_pointer_cast<QVConvertFile>(file)) upload->setIsConverted(true);
          break;
        }
        std::shared_ptr<QVFile> made = lists_.makeListed(id);
        list.dataMap[id] = made;
        list.dataArray.push_back(made);
        changes.added.push_back(made);
        // The core knows the outcome of a conversion only after this turn.
        if (const std::shared_ptr<MainLoop> loop = MainLoop::Current()) {
          // The posted check owns the file but holds this object and the sender weakly, so waiting
          // for its turn keeps neither alive. Without a current loop no check is made, and the
          // outcome is told only by a later status event.
          loop->Post([weak = weak_from_this(), who = list.sender, made] {
            if (const auto self = std::static_pointer_cast<QVBinderFiles>(weak.lock())) self->checkConversion(who, made);
          });
        }
        break;
      }
      // Any other kind of operation on a listed file counts as a plain update.
      default:
        if (!file) break;
        file->cleanLocalCache();
        changes.updated.push_back(file);
        break;
    }
  }
  // The merge above is already complete, so without a delegate the stored list is still right for
  // the next call.
  if (!delegate) return;
  for (const auto& [file, failed] : conversions) {
    if (failed) {
      delegate->binderModelDidFileConvertFailed(*sender, file);
    } else {
      delegate->binderModelDidFileConvertFinished(*sender, file);
    }
  }
  for (const QVISDKResponseData& event : data->datasWithKey("event").value_or(std::vector<QVISDKResponseData>())) {
    if (event.stringValueWithKey("name").value_or(std::string()) == "FILE_ORDER_UPDATED") {
      delegate->binderModelFilesOrderDidUpdateInFolder(*sender, nullptr);
    }
  }
  // Added comes before updated and deleted because one push may carry several steps for one file.
  // If it adds id 7 and then deletes it, the file is in both lists, and the delegate hears of its
  // creation before its removal.
  if (!changes.added.empty()) delegate->binderModelDidCreatedFiles(*sender, changes.added);
  if (!changes.updated.empty()) delegate->binderModelDidUpdatedFiles(*sender, changes.updated);
  if (!changes.deleted.empty()) delegate->binderModelDidDeletedFiles(*sender, changes.deleted);
}

// Runs in a later turn than the add that posted it. A failure is marked on the file before the
// sender is looked up, so the mark stays even when nobody is left to tell. A status that is
// neither failed nor converted is passed over in silence; a later FILE_CONVERT_STATUS_CHANGED push
// reports the end.
void QVBinderFiles::checkConversion(const std::weak_ptr<QVBinderModel>& who, const std::shared_ptr<QVFile>& file) {
  const int status = file->resourceConvertStatus();
  const bool failed = ConvertFailed(status);
  if (failed) file->setConvertStatus(QVFile::kConvertStatusConvertFailed);
  const std::shared_ptr<QVBinderModel> sender = who.lock();
  const std::shared_ptr<QVBinderModelDelegate> delegate = sender ? sender->delegate() : nullptr;
  if (!delegate) return;
  if (failed) {
    delegate->binderModelDidFileConvertFailed(*sender, file);
  } else if (status == kConverted) {
    delegate->binderModelDidFileConvertFinished(*sender, file);
  }
}

QVEntityList<QVPage> QVBinderFiles::pagesInFolder(const std::shared_ptr<QVFolder>& folder,
                                                  const std::shared_ptr<QVBinderModel>& sender) {
  // The pages of the files listed for this folder: for the signature
  // documents' folder those are its documents, not the sender's last list.
  QVEntityList<QVPage> pages;
  for (const auto& file : filesInFolder(folder, sender)) {
    // Pages are moved out of what pages() returns, which is right only as long as that is a copy.
    // Through a reference, this would empty the file's own list.
    for (auto& page : file->pages()) pages.push_back(std::move(page));
  }
  return pages;
}

std::shared_ptr<QVFile> QVBinderFiles::fileNamed(const std::string& name, const std::shared_ptr<QVBinderModel>& sender) {
  // listOf only looks up, so a sender that has listed nothing gets null here and its counts are 0.
  List* list = lists_.listOf(sender);
  return list ? fileNamed(name, list->dataArray) : nullptr;
}

std::shared_ptr<QVFile> QVBinderFiles::fileNamed(const std::string& name, const QVEntityList<QVFile>& files) {
  if (name.empty()) return nullptr;
  // The name must match exactly, upper and lower case included. Names need not be unique, so list
  // order decides, and the entries are used without a null check.
  const auto found = std::find_if(files.begin(), files.end(), [&](const auto& file) { return file->name() == name; });
  return found == files.end() ? nullptr : *found;
}

uint64_t QVBinderFiles::pageCountOfFile(const std::string& name, const std::shared_ptr<QVFolder>& /*folder*/,
                                        const std::shared_ptr<QVBinderModel>& sender) {
  const std::shared_ptr<QVFile> file = fileNamed(name, sender);
  return file ? file->pageCount() : 0;
}

// count is a pointer to a const QVPage method without arguments, which lets elements and comments
// share one loop. Pages with 2, 0 and 3 elements give 5.
uint64_t QVBinderFiles::sumOverPages(const std::string& name, const std::shared_ptr<QVBinderModel>& sender,
                                     uint64_t (QVPage::*count)() const) {
  const std::shared_ptr<QVFile> file = fileNamed(name, sender);
  uint64_t sum = 0;
  if (file) {
    for (const auto& page : file->pages()) sum += ((*page).*count)();
  }
  return sum;
}

uint64_t QVBinderFiles::elementCountOfFile(const std::string& name, const std::shared_ptr<QVFolder>& /*folder*/,
                                           const std::shared_ptr<QVBinderModel>& sender) {
  return sumOverPages(name, sender, &QVPage::elementsCount);
}

uint64_t QVBinderFiles::commentCountOfFile(const std::string& name, const std::shared_ptr<QVFolder>& /*folder*/,
                                           const std::shared_ptr<QVBinderModel>& sender) {
  return sumOverPages(name, sender, &QVPage::commentsCount);
}

void QVBinderFiles::deleteFileWithFileName(const std::string& name, const std::shared_ptr<QVFolder>& folder,
                                           const std::shared_ptr<QVBinderModel>& sender, Completion completion) {
  QVMODEL_LOG_INFO("delete the file named %s", name.c_str());
  if (name.empty()) {
    if (completion) completion(QVError::errorWithCode(400, "can't find file name"));
    return;
  }
  // Among the files of the folder asked: the signature documents' folder
  // leaves the sender's list as it is, and another folder's file must stay.
  const std::shared_ptr<QVFile> file = fileNamed(name, filesInFolder(folder, sender));
  if (!file) {
    if (completion) completion(QVError::errorWithCode(400, "file not exist in the folder"));
    return;
  }
  // Goes through deleteFiles, so that a signature document found by name gets its own kind of
  // request.
  deleteFiles(QVEntityList<QVFile>{file}, std::move(completion));
}

std::shared_ptr<QVFile> QVBinderFiles::listedFile(const std::string& fileId,
                                                  const std::shared_ptr<QVBinderModel>& sender) {
  const List* list = lists_.listOf(sender);
  // Without a list the iterator is a mere placeholder that belongs to no map. The test of list in
  // the next line must come first, because such an iterator may not be compared with end().
  const auto found = list ? list->dataMap.find(fileId) : QVEntityMap<QVFile>::const_iterator();
  return list && found != list->dataMap.end() ? found->second : nullptr;
}

// Sent without a completion, with the answer taken from the return value. A missing, empty or
// failed answer also gives 0, so 0 does not prove that no file has the name.
uint64_t QVBinderFiles::fileCountWithName(const std::string& name) {
  if (name.empty()) return 0;
  QVISDKRequest request;
  request.setRequestType("GET_FILE_COUNT_WITH_NAME");
  request.setObjectId(objectId());
  request.addDataWithKey("name", name);
  const QVISDKResponsePtr answer = sendCommandRequest(std::move(request), nullptr);
  if (!answer || !answer->content() || answer->code() != QVISDKResponse::kCodeSuccess) return 0;
  const std::shared_ptr<QVISDKResponseData> data = answer->data();
  return data ? data->unit64ValueWithKey("file_count") : 0;
}

bool QVBinderFiles::isFileExistWithName(const std::string& name, const std::shared_ptr<QVFolder>& folder) {
  if (name.empty()) return false;
  QVISDKRequest request;
  request.setRequestType("IS_FILE_EXIST");
  request.setObjectId(objectId());
  // The top level is asked for by leaving the key out, which also happens for a folder without an
  // id.
  if (folder && !folder->uuid().empty()) request.addDataWithKey("parent_folder_id", folder->uuid());
  request.addDataWithKey("name", name);
  const QVISDKResponsePtr answer = sendCommandRequest(std::move(request), nullptr);
  const std::shared_ptr<QVISDKResponseData> data = answer && answer->content() ? answer->data() : nullptr;
  // No answer reads as false, the same as a file that does not exist.
  return data && data->boolValueWithKey("is_exist");
}

// The shared start of the copy, move and delete requests: the object id is the binder the files
// are in now, and the caller adds the target. Null entries are skipped, so fewer ids may be sent
// than the list has entries.
QVISDKRequest QVBinderFiles::filesRequest(const std::string& type, const QVEntityList<QVFile>& files) const {
  QVISDKRequest request;
  request.setRequestType(type);
  request.setObjectId(objectId());
  Json::Value ids(Json::arrayValue);
  for (const auto& file : files) {
    if (file) ids.append(file->uuid());
  }
  request.addDataWithKey("files", ids);
  return request;
}

void QVBinderFiles::copyFiles(const QVEntityList<QVFile>& files, bool copyComments, bool copyAnnotations,
                              const std::shared_ptr<QVFolder>& folder, const std::string& binderId,
                              Completion completion) {
  QVMODEL_LOG_INFO("copy %zu files to %s", files.size(), binderId.c_str());
  if (files.empty() || binderId.empty()) {
    if (completion) completion(QVError::errorWithCode(400));
    return;
  }
  QVISDKRequest request = filesRequest("BOARD_COPY_FILE", files);
  // Without a folder the key is left out and only the target binder is named.
  if (folder) request.addDataWithKey("to_folder_id", folder->uuid());
  request.addDataWithKey("to_board_id", binderId);
  request.addDataWithKey("copy_annotations", copyAnnotations);
  request.addDataWithKey("copy_comments", copyComments);
  const std::shared_ptr<QVBinderModelImp> binder = binder_.lock();
  // If the binder has gone its setting can't be read, and the option is sent as false.
  request.addOptionWithKey("supress_feed", binder && binder->needSupressFeed());
  sendCommandRequest(std::move(request), std::move(completion));
}

void QVBinderFiles::copyFiles(const QVEntityList<QVFile>& files, bool copyComments, bool copyAnnotations,
                              const std::optional<std::string>& newBinder, Completion completion) {
  QVMODEL_LOG_INFO("copy %zu files to a new binder", files.size());
  // Only an absent name is refused here; an empty string counts as given and is sent as it is.
  if (files.empty() || !newBinder) {
    if (completion) completion(QVError::errorWithCode(400));
    return;
  }
  QVISDKRequest request = filesRequest("BOARD_COPY_FILE", files);
  request.addDataWithKey("to_new_board_name", *newBinder);
  request.addDataWithKey("copy_annotations", copyAnnotations);
  request.addDataWithKey("copy_comments", copyComments);
  sendCommandRequest(std::move(request), std::move(completion));
}

void QVBinderFiles::moveFiles(const QVEntityList<QVFile>& files, const std::optional<std::string>& newBinder,
                              Completion completion) {
  QVMODEL_LOG_INFO("move %zu files to a new binder", files.size());
  if (files.empty() || !newBinder) {
    if (completion) completion(QVError::errorWithCode(400));
    return;
  }
  QVISDKRequest request = filesRequest("BOARD_MOVE_FILE", files);
  request.addDataWithKey("to_new_board_name", *newBinder);
  sendCommandRequest(std::move(request), std::move(completion));
}

// Differs from the overload above in its target: an existing binder, named by to_board_id, and
// optionally a folder in it.
void QVBinderFiles::moveFiles(const QVEntityList<QVFile>& files, const std::shared_ptr<QVFolder>& folder,
                              const std::optional<std::string>& targetBinderId, Completion completion) {
  QVMODEL_LOG_INFO("move %zu files", files.size());
  if (files.empty() || !targetBinderId) {
    if (completion) completion(QVError::errorWithCode(400));
    return;
  }
  QVISDKRequest request = filesRequest("BOARD_MOVE_FILE", files);
  if (folder) request.addDataWithKey("to_folder_id", folder->uuid());
  request.addDataWithKey("to_board_id", *targetBinderId);
  sendCommandRequest(std::move(request), std::move(completion));
}

void QVBinderFiles::deleteFiles(const std::optional<QVEntityList<QVFile>>& files, Completion completion) {
  QVMODEL_LOG_INFO("delete files of %s", objectId().c_str());
  if (!files) {
    if (completion) completion(QVError::errorWithCode(400, "can't find files"));
    return;
  }
  // Signature documents need another request than plain files, so the list is searched for one
  // before anything is built. Null entries are passed over.
  const auto signFile = std::find_if(files->begin(), files->end(), [](const auto& file) {
    return file && file->isSignFile();
  });
  if (signFile != files->end()) {
    // The size of the whole list counts, not the number of signature documents: one of them with
    // two plain files makes 3 and is refused, and the plain files are not deleted either.
    if (files->size() > 1) {
      if (completion) completion(QVError::errorWithCode(400, "not support delete muti sign files"));
      return;
    }
    QVISDKRequest request;
    request.setRequestType("DELETE_BOARD_SIGNATURE");
    request.setObjectId(objectId());
    request.addDataWithKey("signature_id", (*signFile)->uuid());
    sendCommandRequest(std::move(request), std::move(completion));
    return;
  }
  QVISDKRequest request = filesRequest("DELETE_FILE", *files);
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  // Concerns plain files only, since a signature document has returned above. Without a wrapper
  // the request is not silent.
  if (wrapper && wrapper->isSendNotificationOffWithBoardId(objectId())) request.setSilient(true);
  sendCommandRequest(std::move(request), std::move(completion));
}

void QVBinderFiles::updateFile(const std::shared_ptr<QVFile>& file, const std::string& name, Completion completion) {
  if (!file) {
    if (completion) completion(QVError::errorWithCode(400));
    return;
  }
  // The name is passed on unchecked, and the file takes over the completion and with it the duty
  // to answer.
  file->updateWithNewName(name, std::move(completion));
}
