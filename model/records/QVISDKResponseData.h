// Typed reads of one JSON value of a core answer (normally the answer's "data"
// object, an element of a list inside it, or a nested object). A read never
// fails: a missing member, a JSON null, a member of another type, or a content
// that is no object reads as its default (absent, NO, 0).
#pragma once

#include <json/value.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QVISDKResponseData {
 public:
  // operationType() of a list item.
  static constexpr int kOperationNone = 0;
  static constexpr int kOperationAdd = 1;
  static constexpr int kOperationUpdate = 2;
  static constexpr int kOperationDelete = 3;
  // binderState() of a binder answer.
  static constexpr int kBinderStateNone = 0;
  static constexpr int kBinderStateReady = 1;
  static constexpr int kBinderStateUpToDate = 2;
  static constexpr int kBinderStateMeetUpToDate = 3;

  // initWithContent: a wrapper over its own copy of content.
  explicit QVISDKResponseData(Json::Value content = Json::Value());
  // A wrapper over *content, a value inside root, which it keeps alive.
  QVISDKResponseData(std::shared_ptr<const Json::Value> root, const Json::Value* content);

  // A new wrapper over the member when it is an object.
  std::optional<QVISDKResponseData> dataWithKey(const std::string& key) const;
  // One wrapper per element, whatever its type, when the member is an array.
  std::optional<std::vector<QVISDKResponseData>> datasWithKey(const std::string& key) const;
  // Non-zero numbers and true are YES.
  bool boolValueWithKey(const std::string& key) const;
  uint64_t unit64ValueWithKey(const std::string& key) const;
  uint64_t uintegerValueWithKey(const std::string& key) const;
  float floatValueWithKey(const std::string& key) const;
  std::optional<std::string> stringValueWithKey(const std::string& key) const;
  // The member when it is an array, elements as they are.
  std::optional<Json::Value> stringArrayValueWithKey(const std::string& key) const;
  std::optional<Json::Value> dictionaryValueWithKey(const std::string& key) const;
  // Whether the member is present; a member holding JSON null is.
  bool hasKey(const std::string& key) const;
  // "operation": "ADD", "UPDATE", "DELETE" as 1, 2, 3 (case-sensitive), else 0.
  int operationType() const;
  // "state": "BOARD_STATE_READY", "BOARD_STATE_UPTODATE", "MEET_STATE_UPTODATE"
  // as 1, 2, 3, else 0.
  int binderState() const;

  const Json::Value& content() const { return *content_; }
  void setContent(Json::Value content);

  // The member under key when the content is an object that has it, else null.
  const Json::Value* member(const std::string& key) const;
  // A number as an unsigned 64-bit value: a negative or too large number is 0,
  // a fraction is cut off; anything but a number is 0.
  static uint64_t toUInt64(const Json::Value* value);

 private:
  std::shared_ptr<const Json::Value> root_;
  const Json::Value* content_;
};
