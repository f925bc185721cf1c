/*
 * Builds one JSON object in content_ and turns it into text. The type and id setters go through
 * setMember, the flags through addOptionWithKey, and nested members are created on first use.
 * Since setContent can install a value of another kind, the public writers act only while content_
 * is an object.
 */
#include "model/records/QVISDKRequest.h"

#include "model/records/QVString.h"

QVISDKRequest::QVISDKRequest() : content_(Json::objectValue) {}

void QVISDKRequest::setMember(const char* name, const std::string& value, std::string* copy) {
  // Returning before both writes keeps the member and its copy in step: a refused value changes
  // neither.
  if (value.empty() || !content_.isObject()) return;
  content_[name] = value;
  *copy = value;
}

void QVISDKRequest::setRequestType(const std::string& type) { setMember("type", type, &requestType_); }

void QVISDKRequest::setRequestId(const std::string& requestId) { setMember("request_id", requestId, &requestId_); }

void QVISDKRequest::setObjectId(const std::string& objectId) { setMember("object_id", objectId, &objectId_); }

void QVISDKRequest::setItemId(const std::string& itemId) { setMember("item_id", itemId, &itemId_); }

Json::Value& QVISDKRequest::options() {
  // The caller must have checked that content_ is an object. operator[] adds a missing "options"
  // as null, so the isObject test below covers both a new member and one of the wrong kind.
  Json::Value& options = content_["options"];
  if (!options.isObject()) options = Json::Value(Json::objectValue);
  return options;
}

void QVISDKRequest::setSubscribe(bool subscribe) { addOptionWithKey("is_subscribe", subscribe); }

void QVISDKRequest::setReportProgress(bool reportProgress) { addOptionWithKey("report_progress", reportProgress); }

void QVISDKRequest::setSilient(bool silent) { addOptionWithKey("silent", silent); }

void QVISDKRequest::addOptionWithKey(const std::string& key, const Json::Value& value) {
  if (key.empty() || !content_.isObject()) return;
  if (value.isNull()) {
    // isMember is asked first because operator[] would insert an "options" member merely to remove
    // a key from it.
    if (content_.isMember("options") && content_["options"].isObject()) content_["options"].removeMember(key);
    return;
  }
  options()[key] = value;
}

void QVISDKRequest::addDataWithKey(const std::string& key, const Json::Value& value) {
  if (key.empty() || value.isNull() || !content_.isObject()) return;
  Json::Value& data = content_["data"];
  if (!data.isObject()) data = Json::Value(Json::objectValue);
  data[key] = value;
}

void QVISDKRequest::addFilter(const std::string& filter) {
  if (filter.empty() || !content_.isObject()) return;
  Json::Value& filters = content_["filters"];
  if (!filters.isArray()) filters = Json::Value(Json::arrayValue);
  filters.append(filter);
}

std::optional<std::string> QVISDKRequest::serializeAsString() const {
  if (!content_.isObject()) return std::nullopt;
  return QVString::stringWithJsonObj(content_);
}

Json::Value QVStringList(const std::vector<std::string>& values) {
  Json::Value list(Json::arrayValue);
  for (const std::string& value : values) list.append(value);
  return list;
}
