/*
 * Reads the properties and resources of one page element from the core and keeps a copy of what it
 * learns. Property reads, except the creator's, go through cachedRead, which asks the core while
 * the element exists and turns to the local cache after deletion. Questions about a named resource
 * are sent as requests instead, and their successful answers land in the same cache under prefixed
 * keys. Paths arrive through a completion, which resourcePathByName uses to catch an answer given
 * during the call.
 */
#include "model/page/QVPageElement.h"

#include <utility>

#include "model/common/QVLog.h"
#include "model/entry/QVMemo.h"
#include "model/member/QVBaseMember.h"
#include "model/records/QVISDKRequest.h"

namespace {

// The prefixes keep answers about named resources apart from the property keys in the same cache:
// "logo" is stored under "hasResourcelogo" and "resourcePathlogo".
constexpr char kHasResourcePrefix[] = "hasResource";
constexpr char kResourcePathPrefix[] = "resourcePath";

// An absent list becomes null, which cachedRead does not store, while an empty list becomes an
// empty array, which it does.
Json::Value StringArray(const std::optional<std::vector<std::string>>& values) {
  if (!values) return Json::Value();
  Json::Value array(Json::arrayValue);
  for (const std::string& value : *values) array.append(value);
  return array;
}

// Reverses StringArray. An entry that is not text becomes an empty string rather than being
// skipped, so the other entries keep their positions.
std::optional<std::vector<std::string>> Strings(const Json::Value& array) {
  if (!array.isArray()) return std::nullopt;
  std::vector<std::string> values;
  for (const Json::Value& value : array) values.push_back(value.isString() ? value.asString() : std::string());
  return values;
}

}  // namespace

Json::Value QVPageElement::cachedRead(const std::string& key, const std::function<Json::Value()>& read) {
  if (isDeleted()) {
    const auto cached = localCache().find(key);
    return cached == localCache().end() ? Json::Value() : cached->second;
  }
  Json::Value value = read();
  // A null read leaves the earlier entry in place, so after deletion the last value that was not
  // null is still found.
  if (!value.isNull()) localCache()[key] = value;
  return value;
}

unsigned QVPageElement::type() {
  const Json::Value value =
      cachedRead("svg_tag_type", [&] { return Json::Value(Json::UInt64(propertyUInt64ValueWithName("svg_tag_type"))); });
  // A value too large for unsigned fails isUInt and gives 0, the same as a value missing from the
  // cache.
  return value.isUInt() ? value.asUInt() : 0;
}

std::string QVPageElement::svgTag() {
  const Json::Value value = cachedRead("svg_tag", [&] {
    // An empty tag is turned into null so that it cannot overwrite a cached one; this call still
    // returns an empty string.
    std::string tag = propertyStringValueWithName("svg_tag");
    return tag.empty() ? Json::Value() : Json::Value(tag);
  });
  return value.isString() ? value.asString() : std::string();
}

uint64_t QVPageElement::createTime() {
  const Json::Value value =
      cachedRead("created_time", [&] { return Json::Value(Json::UInt64(propertyUInt64ValueWithName("created_time"))); });
  return value.isUInt64() ? value.asUInt64() : 0;
}

std::optional<std::vector<std::string>> QVPageElement::resourceNames() {
  return Strings(cachedRead("resource_names", [&] { return StringArray(propertyStringArrayValueWithName("resource_names")); }));
}

std::optional<std::vector<std::string>> QVPageElement::resourcePaths() {
  return Strings(cachedRead("resource_paths", [&] { return StringArray(propertyStringArrayValueWithName("resource_paths")); }));
}

std::shared_ptr<QVBaseMember> QVPageElement::creator() {
  // The id is asked of the core on each call, without cachedRead; the held creator_ is handed over
  // together with a way to make a member and one to read its user id.
  return QVMemoised<QVBaseMember>(
      creator_, propertyStringValueWithName("creator"),
      [&](const std::string& id) { return std::make_shared<QVBaseMember>(id, objectId()); },
      [](QVBaseMember& member) { return member.userId(); });
}

bool QVPageElement::hasResourceByName(const std::optional<std::string>& name) {
  if (!name) return false;
  const std::string key = kHasResourcePrefix + *name;
  if (isDeleted()) {
    const auto cached = localCache().find(key);
    // After deletion a name that was not successfully asked about before has no entry and counts
    // as no.
    return cached != localCache().end() && cached->second.isBool() && cached->second.asBool();
  }
  QVISDKRequest request;
  request.setRequestType("HAS_RESOURCE");
  request.setObjectId(objectId());
  request.setItemId(uuid());
  request.addDataWithKey("resource_name", *name);
  // No completion is passed: the result rests on what the send returns at once. An answer without
  // content or with another code than success gives false and leaves the cache untouched.
  const QVISDKResponsePtr answer = sendCommandRequest(std::move(request), nullptr);
  if (!answer || !answer->content() || answer->code() != QVISDKResponse::kCodeSuccess) return false;
  const std::shared_ptr<QVISDKResponseData> data = answer->data();
  const bool has = data && data->boolValueWithKey("result");
  // A no is cached as well as a yes, so a later answer replaces an outdated one.
  localCache()[key] = has;
  return has;
}

std::optional<std::string> QVPageElement::cachedPath(const std::string& name) {
  const auto cached = localCache().find(kResourcePathPrefix + name);
  if (cached == localCache().end() || !cached->second.isString()) return std::nullopt;
  return cached->second.asString();
}

std::optional<std::string> QVPageElement::resourcePathByName(const std::string& name) {
  if (isDeleted()) return cachedPath(name);
  // The completion may run after this method has returned, so the result lives in a shared holder
  // and not on the stack. A late path then goes into a holder nobody reads, though
  // fetchResourceByName has cached it.
  auto found = std::make_shared<std::optional<std::string>>();
  fetchResourceByName(name, [found](const QVErrorOpt& error, const std::optional<std::string>& path) {
    if (!error && path) *found = path;
  });
  return *found;
}

void QVPageElement::fetchResourceByName(const std::optional<std::string>& name, PathCompletion completion) {
  QVMODEL_LOG_INFO("resource path of element %s", uuid().c_str());
  if (!name) {
    if (completion) completion(QVError::errorWithCode(400), std::nullopt);
    return;
  }
  if (isDeleted()) {
    if (completion) completion(std::nullopt, cachedPath(*name));
    return;
  }
  QVISDKRequest request;
  request.setRequestType("GET_RESOURCE_PATH");
  request.setObjectId(objectId());
  request.setItemId(uuid());
  request.addDataWithKey("resource_name", *name);
  // A waiting request does not keep the element alive. If the element is gone when the answer
  // comes, caching is skipped but the completion still gets the path.
  const std::weak_ptr<QVEntryBase> weak = weak_from_this();
  sendCommandRequestWithData(std::move(request), [weak, key = kResourcePathPrefix + *name,
                                                  completion = std::move(completion)](
                                                     const QVErrorOpt& error, const QVISDKResponsePtr& response) {
    if (!completion) return;
    if (error) return completion(error, std::nullopt);
    const std::shared_ptr<QVISDKResponseData> data = response ? response->data() : nullptr;
    const std::optional<QVISDKResponseData> properties = data ? data->dataWithKey("properties") : std::nullopt;
    const std::string path = properties ? properties->stringValueWithKey("resource_path").value_or(std::string()) : "";
    // A success is the end of the request: without a path it failed.
    if (path.empty()) return completion(QVError::networkError(), std::nullopt);
    if (const std::shared_ptr<QVEntryBase> self = weak.lock()) self->localCache()[key] = path;
    completion(std::nullopt, path);
  });
}
