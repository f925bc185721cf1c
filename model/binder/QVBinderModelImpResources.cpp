// Copies of one resource of the binder (given itself or by the feed that
// carries it) into another binder, a folder of one or a new binder, and the
// deletion of a feed's resource. Each completion is called once, with the
// command's final answer.
#include <utility>

#include "model/binder/QVBinderModelImp.h"
#include "model/common/QVLog.h"
#include "model/feed/QVFeed.h"
#include "model/file/QVFolder.h"
#include "model/file/QVResource.h"

namespace {

constexpr char kNoFeed[] = "feed can't be nil";
constexpr char kResourceKey[] = "resource_id";
constexpr char kFeedKey[] = "feed_id";
constexpr char kNewBinderKey[] = "to_new_board_name";
constexpr char kBinderKey[] = "to_board_id";

}  // namespace

// One copy request: the source under its key, the target under its key, and
// the folder when there is one.
QVISDKRequest QVBinderModelImp::resourceCopyRequest(const char* sourceKey, const std::string& sourceId,
                                                    const char* targetKey, const std::string& target,
                                                    const std::shared_ptr<QVFolder>& folder) const {
  QVMODEL_LOG_INFO("copy a resource of binder %s", objectId().c_str());
  QVISDKRequest copy = binderRequest("BOARD_COPY_RESOURCE");
  copy.addDataWithKey(sourceKey, sourceId);
  copy.addDataWithKey(targetKey, target);
  if (folder) copy.addDataWithKey("to_folder_id", folder->uuid());
  return copy;
}

void QVBinderModelImp::copyResourceToNewBinder(const std::shared_ptr<QVResource>& resource,
                                               const std::optional<std::string>& name, Completion completion) {
  if (!resource || !name) return refuse(completion);
  copyResourceRequest(resourceCopyRequest(kResourceKey, resource->uuid(), kNewBinderKey, *name, nullptr),
                      std::move(completion));
}

void QVBinderModelImp::copyResourceToFolder(const std::shared_ptr<QVResource>& resource,
                                            const std::shared_ptr<QVFolder>& folder,
                                            const std::optional<std::string>& toBinderId, Completion completion) {
  if (!resource || !toBinderId) return refuse(completion);
  copyResourceRequest(resourceCopyRequest(kResourceKey, resource->uuid(), kBinderKey, *toBinderId, folder),
                      std::move(completion));
}

void QVBinderModelImp::copyResourceOfFeedToNewBinder(const std::shared_ptr<QVFeed>& feed,
                                                     const std::optional<std::string>& name, Completion completion) {
  if (!feed || !name) return refuse(completion);
  copyResourceRequest(resourceCopyRequest(kFeedKey, feed->uuid(), kNewBinderKey, *name, nullptr),
                      std::move(completion));
}

void QVBinderModelImp::copyResourceOfFeedToBinder(const std::shared_ptr<QVFeed>& feed,
                                                  const std::optional<std::string>& toBinderId,
                                                  Completion completion) {
  if (!feed || !toBinderId) return refuse(completion);
  copyResourceRequest(resourceCopyRequest(kFeedKey, feed->uuid(), kBinderKey, *toBinderId, nullptr),
                      std::move(completion));
}

void QVBinderModelImp::copyResourceRequest(QVISDKRequest request, Completion completion) {
  // A command: pending answers keep it open, so the copy ends with its
  // final answer however many progress answers come first.
  sendCommandRequest(std::move(request), std::move(completion));
}

bool QVBinderModelImp::deleteBinderResourceOfFeed(const std::shared_ptr<QVFeed>& feed, Completion completion) {
  QVMODEL_LOG_INFO("delete the resource of a feed of binder %s", objectId().c_str());
  if (!feed) {
    refuse(completion, std::string(kNoFeed));
    return false;
  }
  QVISDKRequest remove = binderRequest("BOARD_DELETE_RESOURCE");
  remove.addDataWithKey(kFeedKey, feed->uuid());
  if (sendNotificationOff()) remove.setSilient(true);
  const QVISDKResponsePtr immediate = sendCommandRequest(std::move(remove), std::move(completion));
  return !(immediate && immediate->code() == QVISDKResponse::kCodeFailed);
}
