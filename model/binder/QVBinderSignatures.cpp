/*
 * Keeps a binder's list of signature documents and sends the commands that change them. The first
 * signFiles call subscribes, fills the list from the immediate answer and returns it; later
 * answers to that request go through handelRetreveSignFilesUpdate, which changes the list and then
 * tells the delegates through fanOut_. The shared state is list_, which holds the subscription's
 * request id, the documents in order and the same documents by id. It is dropped when the
 * subscription is refused or fails, so the next read subscribes again. The commands do not edit
 * the list; changes to it come with the subscription.
 */
#include "model/binder/QVBinderSignatures.h"

#include <algorithm>
#include <utility>

#include "model/binder/QVBinderModel.h"
#include "model/binder/QVBinderModelDelegate.h"
#include "model/common/QVLog.h"
#include "model/records/QVString.h"
#include "model/sign/QVSignFile.h"
#include "model/sign/QVSigneeMember.h"

namespace {

// Both the property that the subscription asks for and the key under which its answers carry the
// documents.
constexpr char kSignatures[] = "signatures";

}  // namespace

// Returns a copy of the list, subscribing first if there is none. No object id gives nullopt,
// which callers can tell from the empty list of a refused subscription.
std::optional<QVEntityList<QVSignFile>> QVBinderSignatures::signFiles() {
  if (list_) return list_->files;
  if (objectId().empty()) return std::nullopt;
  QVMODEL_LOG_INFO("signature documents of %s", objectId().c_str());
  // The list exists, with its id, before the request is sent, so the callback has something to
  // compare with even if it runs during the send.
  list_ = List{};
  list_->requestId = QVString::GUID();
  QVISDKRequest request;
  request.setRequestType("RETRIEVE_LIST");
  request.setRequestId(list_->requestId);
  request.setObjectId(objectId());
  request.setSubscribe(true);
  request.addDataWithKey("property", kSignatures);
  const std::string requestId = list_->requestId;
  const QVISDKResponsePtr answer = sendRetrieveUpdateRequest(
      request, [weak = weak_from_this(), requestId](const QVErrorOpt& error, const QVISDKResponsePtr& response) {
        const auto self = std::static_pointer_cast<QVBinderSignatures>(weak.lock());
        // Four cases are ignored: this object is gone, the list was dropped, a newer subscription
        // has replaced it, or the first answer has not been taken yet. The last keeps an update
        // from being applied before the list is filled.
        if (!self || !self->list_ || self->list_->requestId != requestId || !self->list_->firstTaken) return;
        // An error ends the subscription; the next signFiles call starts a new one.
        if (error) return self->dropList();
        const std::shared_ptr<QVISDKResponseData> data = response ? response->data() : nullptr;
        if (data) self->handelRetreveSignFilesUpdate(*data);
      });
  // The list may have been dropped or replaced during the send, so it is checked again before it
  // is used.
  if (!list_ || list_->requestId != requestId) return QVEntityList<QVSignFile>();
  if (refusedSubscription(requestId, answer)) {
    // Nothing follows a refused list: the next read asks again.
    dropList();
    return QVEntityList<QVSignFile>();
  }
  // Set before the first answer is read; from here on the callback accepts updates.
  list_->firstTaken = true;
  if (const std::shared_ptr<QVISDKResponseData> data = answer->data()) handelRetreveSignFilesResponse(*data);
  return list_->files;
}

void QVBinderSignatures::dropList() {
  if (!list_) return;
  // The id is copied because the reset destroys the original. The reset comes before the cancel,
  // so a callback that runs during the cancel finds no list and stops.
  const std::string requestId = list_->requestId;
  list_.reset();
  cancleRetrieveUpdateWithRequestId(requestId);
}

// Fills the new list without telling the delegates, since the caller of signFiles gets the result
// directly. It expects list_ to be set.
void QVBinderSignatures::handelRetreveSignFilesResponse(const QVISDKResponseData& data) {
  for (const QVISDKResponseData& item : data.datasWithKey(kSignatures).value_or(std::vector<QVISDKResponseData>())) {
    const std::string id = item.stringValueWithKey("id").value_or(std::string());
    // One object per id, so the map and the list agree.
    if (id.empty() || list_->map.count(id)) continue;
    auto file = std::make_shared<QVSignFile>(id, objectId());
    list_->map[id] = file;
    list_->files.push_back(std::move(file));
  }
}

// Applies one update in the order of its items and collects what changed, then tells the delegates
// once the list is complete. A document added and deleted in the same update is thus reported as
// both, although the list no longer has it.
void QVBinderSignatures::handelRetreveSignFilesUpdate(const QVISDKResponseData& data) {
  if (!list_) return;
  QVListChanges<QVSignFile> changes;
  for (const QVISDKResponseData& item : data.datasWithKey(kSignatures).value_or(std::vector<QVISDKResponseData>())) {
    const std::string id = item.stringValueWithKey("id").value_or(std::string());
    if (id.empty()) {
      QVMODEL_LOG_FAILED("file id is empty");
      continue;
    }
    const auto listed = list_->map.find(id);
    switch (item.operationType()) {
      case QVISDKResponseData::kOperationAdd: {
        // An id that is already listed keeps its object, so references held elsewhere stay valid,
        // and no creation is reported.
        if (listed != list_->map.end()) break;
        auto file = std::make_shared<QVSignFile>(id, objectId());
        list_->map[id] = file;
        list_->files.push_back(file);
        changes.added.push_back(std::move(file));
        break;
      }
      case QVISDKResponseData::kOperationUpdate:
        // The list holds the same object before and after, so an update just reports it. An
        // unknown id is ignored.
        if (listed != list_->map.end()) changes.updated.push_back(listed->second);
        break;
      case QVISDKResponseData::kOperationDelete: {
        if (listed == list_->map.end()) break;
        // A copy of the pointer is taken first, because erasing the map entry invalidates the
        // iterator and the delegates still need the document.
        const std::shared_ptr<QVSignFile> gone = listed->second;
        list_->map.erase(listed);
        // By id: documents are never confused with one another.
        auto& files = list_->files;
        files.erase(std::remove_if(files.begin(), files.end(), [&](const auto& file) { return file->uuid() == id; }),
                    files.end());
        changes.deleted.push_back(gone);
        break;
      }
      default:
        break;
    }
  }
  size_t orderEvents = 0;
  for (const QVISDKResponseData& event : data.datasWithKey("event").value_or(std::vector<QVISDKResponseData>())) {
    if (event.stringValueWithKey("name").value_or(std::string()) == "FILE_ORDER_UPDATED") ++orderEvents;
  }
  // Without fanOut_ the list has still been brought up to date; there is just nobody to tell.
  if (!fanOut_) return;
  // The folder is asked for just when the order changed, and stays null if no currentFileFolder_
  // is set.
  const std::shared_ptr<QVFolder> folder = orderEvents && currentFileFolder_ ? currentFileFolder_() : nullptr;
  fanOut_([&](QVBinderModel& handle, QVBinderModelDelegate& delegate) {
    // Order changes are reported first and one by one: two FILE_ORDER_UPDATED events give two
    // calls. Documents follow in one call per kind, and kinds without changes are skipped.
    for (size_t i = 0; i < orderEvents; ++i) delegate.binderModelFilesOrderDidUpdateInFolder(handle, folder);
    if (!changes.added.empty()) delegate.binderModelDidCreateSignFiles(handle, changes.added);
    if (!changes.updated.empty()) delegate.binderModelDidUpdateSignFiles(handle, changes.updated);
    if (!changes.deleted.empty()) delegate.binderModelDidDeleteSignFiles(handle, changes.deleted);
  });
}

QVISDKRequest QVBinderSignatures::fileRequest(const std::string& type, const std::shared_ptr<QVSignFile>& file) const {
  QVISDKRequest request;
  request.setRequestType(type);
  request.setObjectId(objectId());
  if (file) request.setItemId(file->uuid());
  return request;
}

void QVBinderSignatures::createSignFileWithOriginalFile(const std::shared_ptr<QVFile>& file, bool copyAnnotation,
                                                        SignFileCompletion completion) {
  QVMODEL_LOG_INFO("create a signature document in %s", objectId().c_str());
  QVISDKRequest request = fileRequest("CREATE_BOARD_SIGNATURE", nullptr);
  if (file) request.addDataWithKey("original_file", file->uuid());
  request.addDataWithKey("copy_annotations", copyAnnotation);
  // The callback captures the binder's id and not this object, so it can build the new document
  // without it.
  sendCommandRequestWithData(std::move(request), [binderId = objectId(), completion = std::move(completion)](
                                                     const QVErrorOpt& error, const QVISDKResponsePtr& response) {
    if (!completion) return;
    if (error) return completion(error, nullptr);
    const std::shared_ptr<QVISDKResponseData> data = response ? response->data() : nullptr;
    const std::string id = data ? data->stringValueWithKey("signature_id").value_or(std::string()) : std::string();
    // A success that names no document made none.
    if (id.empty()) return completion(QVError::networkError(), nullptr);
    completion(std::nullopt, std::make_shared<QVSignFile>(id, binderId));
  });
}

void QVBinderSignatures::createSignee(const std::shared_ptr<QVBaseMember>& member,
                                      const std::shared_ptr<QVSignFile>& file, Completion completion) {
  QVMODEL_LOG_INFO("add a signee in %s", objectId().c_str());
  if (!file) {
    if (completion) completion(QVError::errorWithCode(400, "sign file can't be nil"));
    return;
  }
  // The file itself sends the command. The new signee is not passed on, as this completion takes
  // just an error.
  file->createSigneeWithUser(member, [completion = std::move(completion)](
                                         const QVErrorOpt& error, const std::shared_ptr<QVSigneeMember>&) {
    if (completion) completion(error);
  });
}

void QVBinderSignatures::orderSignees(const QVEntityList<QVSigneeMember>& signees,
                                      const std::shared_ptr<QVSignFile>& file, Completion completion) {
  QVMODEL_LOG_INFO("order the signees in %s", objectId().c_str());
  if (!file || signees.empty()) {
    if (completion) completion(QVError::errorWithCode(400, "signees or signfile can't be nil"));
    return;
  }
  QVISDKRequest request = fileRequest("REORDER_SIGNATURE_SIGNEE", file);
  Json::Value ids(Json::arrayValue);
  // The position in this array is the order that is asked for, so the ids must stay in the
  // sequence of the list.
  for (const auto& signee : signees) ids.append(signee ? signee->uuid() : std::string());
  request.addDataWithKey("signees", ids);
  sendCommandRequest(std::move(request), std::move(completion));
}

void QVBinderSignatures::updateSignFile(const std::shared_ptr<QVSignFile>& file, const std::optional<std::string>& name,
                                        const std::optional<std::string>& orderNumber, Completion completion) {
  QVMODEL_LOG_INFO("update a signature document in %s", objectId().c_str());
  QVISDKRequest request = fileRequest("UPDATE_BOARD_SIGNATURE", file);
  // A missing name or order number is left out of the request, so a caller can send one without
  // the other.
  if (name) request.addDataWithKey("name", *name);
  if (orderNumber) request.addDataWithKey("order_number", *orderNumber);
  sendCommandRequest(std::move(request), std::move(completion));
}

// The shared path of decline, finalize and submit: a missing file is refused with a 400 error
// before sending, and the optional text travels as "message".
void QVBinderSignatures::sendFileCommand(const std::string& type, const std::shared_ptr<QVSignFile>& file,
                                         const std::optional<std::string>& message, Completion completion) {
  QVMODEL_LOG_INFO("%s in %s", type.c_str(), objectId().c_str());
  if (!file) {
    if (completion) completion(QVError::errorWithCode(400, "sign file can't be nil"));
    return;
  }
  QVISDKRequest request = fileRequest(type, file);
  if (message) request.addDataWithKey("message", *message);
  sendCommandRequest(std::move(request), std::move(completion));
}

void QVBinderSignatures::declineSignFile(const std::shared_ptr<QVSignFile>& file,
                                         const std::optional<std::string>& reason, Completion completion) {
  // The result is not used. The read makes sure that the list is subscribed before the decline
  // goes out, so the updates that follow have a list to change.
  if (file) signFiles();
  sendFileCommand("DECLINE_SIGNATURE_ELEMENTS", file, reason, std::move(completion));
}

// Despite its name, this sends START_SIGNATURE; the signed elements go out through submitSignFile.
void QVBinderSignatures::finalizeSignFile(const std::shared_ptr<QVSignFile>& file, Completion completion) {
  sendFileCommand("START_SIGNATURE", file, std::nullopt, std::move(completion));
}

void QVBinderSignatures::submitSignFile(const std::shared_ptr<QVSignFile>& file, Completion completion) {
  sendFileCommand("SUBMIT_SIGNED_SIGNATURE_ELEMENTS", file, std::nullopt, std::move(completion));
}
