// The objects of an open binder by id or sequence: pages, files, folders,
// feeds and to-dos matched to this binder, the ids of a new upload, and the
// deletion of pages passed on to the handles that follow it.
#include <utility>

#include "model/binder/QVBinderModel.h"
#include "model/binder/QVBinderModelImp.h"
#include "model/common/QVLog.h"
#include "model/feed/QVConvertFeed.h"
#include "model/feed/QVFeed.h"
#include "model/feed/QVFlow.h"
#include "model/feed/QVTodo.h"
#include "model/file/QVFile.h"
#include "model/file/QVFolder.h"
#include "model/file/QVPage.h"
#include "model/sign/QVSignFile.h"

namespace {

// The entity of that id when the core says its object is of that kind.
template <typename Entity>
std::shared_ptr<Entity> OfKind(const std::string& itemId, const std::string& binderId, int kind) {
  // An entity can be built from whatever id is given, so building it proves nothing; the type the
  // core reports decides whether the caller gets it or null.
  auto entity = std::make_shared<Entity>(itemId, binderId);
  return entity->getObjectType() == kind ? entity : nullptr;
}

}  // namespace

std::shared_ptr<QVPage> QVBinderModelImp::pageWithUUID(const std::string& pageId) {
  return OfKind<QVPage>(pageId, objectId(), kObjectTypePage);
}

std::shared_ptr<QVEntryBase> QVBinderModelImp::fileWithUUID(const std::string& fileId) {
  // A file id may also belong to a signature document, so that kind is tried second; null means it
  // is neither.
  if (auto file = OfKind<QVFile>(fileId, objectId(), kObjectTypeFile)) return file;
  return OfKind<QVSignFile>(fileId, objectId(), kObjectTypeSignature);
}

std::shared_ptr<QVFeed> QVBinderModelImp::feedWithUUID(const std::string& feedId) {
  return OfKind<QVFeed>(feedId, objectId(), kObjectTypeFeed);
}

std::shared_ptr<QVFlow> QVBinderModelImp::todoWithUUID(const std::string& todoId) {
  // Called for its effect on the to-do list, with the result unused; the lookup below reads the
  // map.
  todos();
  const auto listed = todosMap_.find(todoId);
  return listed != todosMap_.end() ? listed->second : nullptr;
}

std::string QVBinderModelImp::itemIdWithSequence(const std::string& type, uint64_t sequence) {
  QVISDKRequest request = binderRequest("QUERY_OBJECT_BY_SEQUENCE");
  request.addDataWithKey("type", type);
  request.addDataWithKey("sequence", Json::Value(Json::UInt64(sequence)));
  // No completion is passed: the answer is taken from the return value and read at once.
  const QVISDKResponsePtr answer = sendCommandRequest(std::move(request), nullptr);
  const std::shared_ptr<QVISDKResponseData> data = answer ? answer->data() : nullptr;
  // No answer, no data or no item id all give an empty string, so callers cannot tell these apart.
  return data ? data->stringValueWithKey("item_id").value_or(std::string()) : std::string();
}

std::shared_ptr<QVEntryBase> QVBinderModelImp::getMatchedObjectInBinder(const std::shared_ptr<QVEntryBase>& entity) {
  if (!entity) return nullptr;
  const std::string& binderId = objectId();
  if (const auto flow = std::dynamic_pointer_cast<QVFlow>(entity)) {
    // A sequence of zero means there is none, and the entity is matched by its own id. The kinds
    // below follow the same rule.
    if (!flow->sequence()) return todoWithUUID(flow->uuid());
    return std::make_shared<QVFlow>(std::make_shared<QVTodo>(itemIdWithSequence("todo", flow->sequence()), binderId));
  }
  if (const auto page = std::dynamic_pointer_cast<QVPage>(entity)) {
    if (!page->sequence()) return pageWithUUID(page->uuid());
    // A page with sequence 7 is looked up as page 7 of this binder and returned under the id
    // found. No kind check follows, so a query without result gives an entity with an empty id,
    // not null.
    return std::make_shared<QVPage>(itemIdWithSequence("page", page->sequence()), binderId);
  }
  if (const auto file = std::dynamic_pointer_cast<QVFile>(entity)) {
    if (!file->sequence()) return fileWithUUID(file->uuid());
    return std::make_shared<QVFile>(itemIdWithSequence("file", file->sequence()), binderId);
  }
  if (const auto folder = std::dynamic_pointer_cast<QVFolder>(entity)) {
    if (!folder->sequence()) return folderWithUUID(folder->uuid());
    return std::make_shared<QVFolder>(itemIdWithSequence("folder", folder->sequence()), binderId);
  }
  if (const auto feed = std::dynamic_pointer_cast<QVFeed>(entity)) {
    if (!feed->sequence()) return feedWithUUID(feed->uuid());
    return std::make_shared<QVFeed>(itemIdWithSequence("feed", feed->sequence()), binderId);
  }
  // Entities of other kinds have no match.
  return nullptr;
}

void QVBinderModelImp::fetchCovertFileUuid(std::string& fileId, std::string& feedId) {
  QVConvertFeed::fetchUploadIds(*this, fileId, feedId);
}

void QVBinderModelImp::pagesDidDelete(const QVEntityList<QVPage>& pages) {
  QVMODEL_LOG_INFO("%zu pages of %s deleted", pages.size(), objectId().c_str());
  // Loops over a copy, so a handle that joins or leaves the array during its callback does not
  // disturb the iteration.
  const std::vector<std::weak_ptr<QVBinderModel>> handles = binderModelArray_;
  for (const std::weak_ptr<QVBinderModel>& weak : handles) {
    // Handles that are already gone are skipped, and the lock keeps each remaining one alive
    // during its call.
    if (const std::shared_ptr<QVBinderModel> handle = weak.lock()) handle->pagesDidDelete(pages);
  }
}
