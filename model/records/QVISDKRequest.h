// One JSON request of the model layer to the core, built member by member.
// Setters given an empty text, and additions with an empty key or a JSON null
// value, change nothing (a null option removes the option instead).
#pragma once

#include <json/value.h>

#include <optional>
#include <string>
#include <vector>

class QVISDKRequest {
 public:
  // request: an empty content object.
  QVISDKRequest();

  // Each writes its member ("type", "request_id", "object_id", "item_id") and
  // keeps a copy of the value.
  void setRequestType(const std::string& type);
  void setRequestId(const std::string& requestId);
  void setObjectId(const std::string& objectId);
  void setItemId(const std::string& itemId);
  // Flags in "options": "is_subscribe", "report_progress", "silent".
  void setSubscribe(bool subscribe);
  void setReportProgress(bool reportProgress);
  void setSilient(bool silent);
  // options[key] := value; a null value removes the option.
  void addOptionWithKey(const std::string& key, const Json::Value& value);
  // data[key] := value.
  void addDataWithKey(const std::string& key, const Json::Value& value);
  // Appended to "filters".
  void addFilter(const std::string& filter);

  // The compact JSON text of the content; absent when the content is no object.
  std::optional<std::string> serializeAsString() const;

  // The last non-empty value set; empty while none was.
  const std::string& requestType() const { return requestType_; }
  const std::string& requestId() const { return requestId_; }
  const std::string& objectId() const { return objectId_; }
  const std::string& itemId() const { return itemId_; }

  const Json::Value& content() const { return content_; }
  void setContent(Json::Value content) { content_ = std::move(content); }

 private:
  void setMember(const char* name, const std::string& value, std::string* copy);
  Json::Value& options();

  Json::Value content_;
  std::string requestType_;
  std::string requestId_;
  std::string objectId_;
  std::string itemId_;
};

// A JSON array of the texts, in their order: the form of every id and name list
// a request carries.
Json::Value QVStringList(const std::vector<std::string>& values);
