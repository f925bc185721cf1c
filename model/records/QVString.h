// The string operations of the model layer's JSON texts: compact UTF-8 text of
// a JSON tree, a JSON tree of a text, and new request ids.
#pragma once

#include <json/value.h>

#include <optional>
#include <string>

class QVString {
 public:
  // The compact UTF-8 text of an object or an array; absent for any other value.
  static std::optional<std::string> stringWithJsonObj(const Json::Value& value);
  // The object or array that text holds; absent when text is not such JSON.
  static std::optional<Json::Value> jsonObj(const std::string& text);
  // Any JSON value that text holds (strict JSON, nothing after it); false when
  // there is none, value then unchanged.
  static bool parseJson(const std::string& text, Json::Value* value);
  // A new random (version 4) UUID: 36 characters, upper-case hexadecimal
  // digits in groups of 8, 4, 4, 4 and 12 joined by hyphens. Any thread.
  static std::string GUID();
  // text with each "%" and two hexadecimal digits replaced by that byte; text
  // as it stands when a "%" is not followed by two such digits.
  static std::string percentDecoded(const std::string& text);
};
