/*
 * Turns a reference id into live file and page objects by reading the core's list and matching its
 * ids against the objects of the previous read. The map of known objects is replaced after a read,
 * so identity lasts just as long as an id stays listed. For an upload's placeholder the answer
 * comes from the local convert file instead, until the feed is converted and the call is passed on
 * to the server feed's reference.
 */
#include "model/feed/QVReference.h"

#include <utility>

#include "model/feed/QVConvertFeed.h"
#include "model/file/QVConvertFile.h"
#include "model/file/QVFile.h"
#include "model/file/QVPage.h"
#include "model/records/QVString.h"

QVEntityList<QVEntryBase> QVReference::fileOrPages() {
  QVISDKRequest read;
  read.setRequestType("RETRIEVE_LIST");
  read.setRequestId(QVString::GUID());
  read.setObjectId(objectId());
  read.setItemId(uuid());
  read.addDataWithKey("property", "reference_files");
  const QVISDKResponsePtr answer = sendListReadRequest(std::move(read));
  // A missing answer and a refused one both leave data null, so the loop below runs over an empty
  // list and the known objects are dropped with it.
  const std::shared_ptr<QVISDKResponseData> data =
      answer && answer->code() == QVISDKResponse::kCodeSuccess ? answer->data() : nullptr;
  QVEntityList<QVEntryBase> listed;
  QVEntityMap<QVEntryBase> now;
  for (const QVISDKResponseData& item : data ? data->datasWithKey("reference_files").value_or(
                                                   std::vector<QVISDKResponseData>())
                                             : std::vector<QVISDKResponseData>()) {
    const std::string id = item.stringValueWithKey("id").value_or(std::string());
    const std::string type = item.stringValueWithKey("type").value_or(std::string());
    if (id.empty() || (type != "FILE" && type != "PAGE")) continue;
    const auto known = fileOrPagesMap_.find(id);
    std::shared_ptr<QVEntryBase> object = known != fileOrPagesMap_.end() ? known->second : nullptr;
    if (!object) {
      if (type == "FILE") {
        object = std::make_shared<QVFile>(id, objectId());
      } else {
        object = std::make_shared<QVPage>(id, objectId());
      }
    }
    // The map takes its copy before the pointer is moved into the list; the other way round it
    // would store null.
    now[id] = object;
    listed.push_back(std::move(object));
  }
  fileOrPagesMap_ = std::move(now);
  return listed;
}

// A null feed gives empty ids instead of a crash in the base initialiser.
QVConvertReference::QVConvertReference(const std::shared_ptr<QVConvertFeed>& convertFeed,
                                       std::shared_ptr<QVConvertFile> convertFile)
    : QVReference(convertFeed ? convertFeed->uuid() : std::string(),
                  convertFeed ? convertFeed->objectId() : std::string()),
      convertFeed_(convertFeed),
      convertFile_(std::move(convertFile)) {}

QVEntityList<QVEntryBase> QVConvertReference::fileOrPages() {
  const std::shared_ptr<QVConvertFeed> feed = convertFeed_.lock();
  if (feed && feed->isConverted()) {
    // The server feed's own reference, not the placeholder's.
    const std::shared_ptr<QVReference> server = feed->QVFeed::replyReference();
    return server ? server->fileOrPages() : QVEntityList<QVEntryBase>();
  }
  // With no file set the list is empty, not a list holding one null.
  return convertFile_ ? QVEntityList<QVEntryBase>{convertFile_} : QVEntityList<QVEntryBase>();
}
