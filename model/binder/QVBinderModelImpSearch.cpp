// The binder's chat extensions and content search: its e-mail address prefix,
// setting its tags, its members once loaded, and a keyword search page by
// page. Each waits for the binder's load; every waiting operation runs once.
#include <utility>

#include "model/binder/QVBinder.h"
#include "model/binder/QVBinderModelImp.h"
#include "model/bridge/QVModelWrapper.h"
#include "model/common/QVLog.h"
#include "model/feed/QVFeed.h"
#include "model/feed/QVFlow.h"
#include "model/file/QVFile.h"
#include "model/file/QVPage.h"
#include "model/member/QVBinderMember.h"

namespace {

// The entities of data[key] in order, skipping entries without an id.
template <typename Entity>
QVEntityList<Entity> EntitiesOf(const QVISDKResponseData& data, const char* key,
                                const std::function<std::shared_ptr<Entity>(const std::string& id)>& make) {
  QVEntityList<Entity> entities;
  // A missing key is read as an empty list, so the result is empty and not an error.
  for (const QVISDKResponseData& entry : data.datasWithKey(key).value_or(std::vector<QVISDKResponseData>())) {
    // An entry without an id becomes an empty string here and is skipped below, so make is not
    // called with an empty id.
    const std::string id = entry.stringValueWithKey("id").value_or(std::string());
    if (!id.empty()) entities.push_back(make(id));
  }
  return entities;
}

template <typename Entity>
std::shared_ptr<Entity> Known(const QVEntityMap<Entity>& map, const std::string& id) {
  // Uses find, because indexing the map would insert a null entry for an unknown id. Null tells
  // the caller to build the object itself.
  const auto found = map.find(id);
  return found == map.end() ? nullptr : found->second;
}

}  // namespace

// Cuts at the first '@'. One at position 4 gives the four characters before it, and one at
// position 0 gives an empty string, which differs from the missing value returned when there is no
// '@'.
std::optional<std::string> QVBinderModelImp::emailAddressPrefix() const {
  const std::string address = emailAddress();
  const size_t at = address.find('@');
  if (at == std::string::npos) return std::nullopt;
  return address.substr(0, at);
}

void QVBinderModelImp::setTags(const std::map<std::string, Json::Value>& tags, bool avoidDuplicate,
                               Completion completion) {
  const std::weak_ptr<QVBinderModelImp> weak = std::static_pointer_cast<QVBinderModelImp>(shared_from_this());
  // The tags are copied into the waiting operation, since the caller's map may be gone when the
  // load ends. The lambda is mutable so that the completion can be moved on to the command. The
  // load's error is not looked at: the command is sent and its own answer reports.
  setLoadCompletion([weak, tags, avoidDuplicate, completion = std::move(completion)](const QVErrorOpt&) mutable {
    const std::shared_ptr<QVBinderModelImp> self = weak.lock();
    if (!self) return;
    QVISDKRequest request = self->binderRequest(avoidDuplicate ? "BOARD_CREATE_OR_UPDATE_TAG" : "BOARD_CREATE_TAG");
    Json::Value list(Json::arrayValue);
    for (const auto& [key, value] : tags) {
      // A tag needs both a key and a value. From {"": 1, "a": null, "b": 2} just "b" is sent; if
      // none is left, the command still goes out with an empty array.
      if (key.empty() || value.isNull()) continue;
      Json::Value tag;
      tag["key"] = key;
      tag["value"] = value;
      list.append(tag);
    }
    request.addDataWithKey("tags", list);
    self->sendCommandRequest(std::move(request), std::move(completion));
  });
}

void QVBinderModelImp::fetchMembersWithCompletionHandler(MembersCompletion completion) {
  const std::weak_ptr<QVBinderModelImp> weak = std::static_pointer_cast<QVBinderModelImp>(shared_from_this());
  setLoadCompletion([weak, completion = std::move(completion)](const QVErrorOpt& error) {
    const std::shared_ptr<QVBinderModelImp> self = weak.lock();
    // The members are read after the load, because members() has no value while the binder has no
    // state. This call may also be the one that subscribes, so the list can still be filling. A
    // load error is passed on beside it.
    if (self && completion) completion(error, self->members());
  });
}

void QVBinderModelImp::searchWithKeyword(const std::optional<std::string>& keyword, uint64_t offset,
                                         uint64_t pageSize, SearchCompletion completion) {
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  // The keyword is tested before the connection, so a missing keyword is the reason given even
  // when the user is offline. A missing wrapper counts as offline.
  const char* refusal = !keyword ? "search key not found!"
                        : !wrapper || wrapper->currentUserState() != QVModelWrapper::kUserStateOnline
                            ? "user isn't online!"
                            : nullptr;
  // A refusal is reported at once, without waiting for the load.
  if (refusal) {
    if (completion) completion(QVError::errorWithCode(400, std::string(refusal)), nullptr, std::nullopt);
    return;
  }
  const std::weak_ptr<QVBinderModelImp> weak = std::static_pointer_cast<QVBinderModelImp>(shared_from_this());
  setLoadCompletion([weak, keyword = *keyword, offset, pageSize,
                     completion = std::move(completion)](const QVErrorOpt& loadError) {
    const std::shared_ptr<QVBinderModelImp> self = weak.lock();
    if (!self) return;
    if (loadError) {
      if (completion) completion(loadError, self->binder(), std::nullopt);
      return;
    }
    QVISDKRequest request = self->binderRequest("SEARCH_BOARD_CONTENT");
    request.addDataWithKey("keyword", keyword);
    // Offset and size are sent as given. Nothing is remembered between pages, so the caller names
    // the offset for each one.
    request.addDataWithKey("from_index", Json::Value(static_cast<Json::UInt64>(offset)));
    request.addDataWithKey("size", Json::Value(static_cast<Json::UInt64>(pageSize)));
    // The answer may come much later, so the binder is again held weakly and the completion copied
    // into this inner callback.
    self->sendCommandRequestWithData(std::move(request), [weak, completion](const QVErrorOpt& error,
                                                                            const QVISDKResponsePtr& response) {
      const std::shared_ptr<QVBinderModelImp> binder = weak.lock();
      if (!binder || !completion) return;
      if (error) {
        completion(error, binder->binder(), std::nullopt);
        return;
      }
      std::shared_ptr<QVISDKResponseData> data = response ? response->data() : nullptr;
      // A success without data is treated as a search without hits: the three steps below find no
      // keys and the completion gets empty lists.
      if (!data) data = std::make_shared<QVISDKResponseData>();
      // The reference points into the binder, which the locked pointer above keeps alive while the
      // results are built.
      const std::string& binderId = binder->objectId();
      SearchResults results;
      results.feeds = EntitiesOf<QVFeed>(*data, "feeds", [&](const std::string& id) {
        // A feed the binder already holds is returned as that same object, so the hit and the
        // loaded feed do not drift apart. Unknown ones are built from the id and are not added to
        // the map.
        const std::shared_ptr<QVFeed> known = Known(binder->feedsMap_, id);
        return known ? known : std::make_shared<QVFeed>(id, binderId);
      });
      // Pages and files are not looked up among known objects; a new one is made for each hit.
      results.pages = EntitiesOf<QVPage>(*data, "pages", [&](const std::string& id) {
        return std::make_shared<QVPage>(id, binderId);
      });
      results.files = EntitiesOf<QVFile>(*data, "files", [&](const std::string& id) {
        return std::make_shared<QVFile>(id, binderId);
      });
      results.todos = EntitiesOf<QVFlow>(*data, "todos", [&](const std::string& id) {
        // To-dos follow the rule of feeds: the listed object first, otherwise one made from the
        // id.
        const std::shared_ptr<QVFlow> known = Known(binder->todosMap_, id);
        return known ? known : binder->getFlowWithItemID(id, std::string());
      });
      completion(std::nullopt, binder->binder(), results);
    });
  });
}
