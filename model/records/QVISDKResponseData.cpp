/*
 * Reads typed values out of one JSON value, held as a raw pointer into a shared, immutable tree.
 * The keyed reads look their member up through member() and turn a missing or wrongly typed one
 * into a default, so callers need no checks of their own. Nested wrappers point into the same tree
 * and share its ownership, so they stay valid after the wrapper they came from is gone.
 */
#include "model/records/QVISDKResponseData.h"

#include <utility>

namespace {

// The index of text in names plus one, else 0.
template <size_t N>
int IndexOf(const std::optional<std::string>& text, const char* const (&names)[N]) {
  // Absent and unknown texts both give 0, so a match at index 0 has to come back as 1.
  if (!text) return 0;
  for (size_t i = 0; i < N; ++i) {
    if (*text == names[i]) return static_cast<int>(i) + 1;
  }
  return 0;
}

}  // namespace

QVISDKResponseData::QVISDKResponseData(Json::Value content)
    : root_(std::make_shared<const Json::Value>(std::move(content))), content_(root_.get()) {}

QVISDKResponseData::QVISDKResponseData(std::shared_ptr<const Json::Value> root, const Json::Value* content)
    : root_(std::move(root)), content_(content) {}

void QVISDKResponseData::setContent(Json::Value content) {
  // Wrappers made earlier by dataWithKey() or datasWithKey() hold the old tree and go on reading
  // the old content.
  root_ = std::make_shared<const Json::Value>(std::move(content));
  content_ = root_.get();
}

const Json::Value* QVISDKResponseData::member(const std::string& key) const {
  // This test has to come before find(), which accepts only an object or null.
  if (key.empty() || !content_->isObject()) return nullptr;
  return content_->find(key.data(), key.data() + key.size());
}

uint64_t QVISDKResponseData::toUInt64(const Json::Value* value) {
  if (!value || !value->isNumeric()) return 0;
  if (value->isUInt64()) return value->asUInt64();
  if (value->isInt64()) return 0;  // negative
  // Whole numbers in range are done by now, reals such as 5.0 included. Fractions and numbers out
  // of range get here: 2.5 gives 2, 1e30 gives 0.
  const double number = value->asDouble();
  // 2^64 as a double: anything from there on does not fit.
  return number >= 0 && number < 18446744073709551616.0 ? static_cast<uint64_t>(number) : 0;
}

std::optional<QVISDKResponseData> QVISDKResponseData::dataWithKey(const std::string& key) const {
  const Json::Value* value = member(key);
  if (!value || !value->isObject()) return std::nullopt;
  return QVISDKResponseData(root_, value);
}

std::optional<std::vector<QVISDKResponseData>> QVISDKResponseData::datasWithKey(const std::string& key) const {
  const Json::Value* value = member(key);
  if (!value || !value->isArray()) return std::nullopt;
  std::vector<QVISDKResponseData> items;
  items.reserve(value->size());
  // Each wrapper points at the element inside the shared tree, so no element is copied.
  for (const Json::Value& element : *value) items.emplace_back(root_, &element);
  return items;
}

bool QVISDKResponseData::boolValueWithKey(const std::string& key) const {
  const Json::Value* value = member(key);
  if (!value) return false;
  if (value->isBool()) return value->asBool();
  // 0.5 and -3 are YES; a text such as "12" is no number and gives NO.
  return value->isNumeric() && value->asDouble() != 0;
}

uint64_t QVISDKResponseData::unit64ValueWithKey(const std::string& key) const { return toUInt64(member(key)); }

uint64_t QVISDKResponseData::uintegerValueWithKey(const std::string& key) const { return toUInt64(member(key)); }

float QVISDKResponseData::floatValueWithKey(const std::string& key) const {
  const Json::Value* value = member(key);
  return value && value->isNumeric() ? value->asFloat() : 0;
}

std::optional<std::string> QVISDKResponseData::stringValueWithKey(const std::string& key) const {
  const Json::Value* value = member(key);
  if (!value || !value->isString()) return std::nullopt;
  return value->asString();
}

std::optional<Json::Value> QVISDKResponseData::stringArrayValueWithKey(const std::string& key) const {
  const Json::Value* value = member(key);
  if (!value || !value->isArray()) return std::nullopt;
  return *value;
}

std::optional<Json::Value> QVISDKResponseData::dictionaryValueWithKey(const std::string& key) const {
  const Json::Value* value = member(key);
  if (!value || !value->isObject()) return std::nullopt;
  return *value;
}

bool QVISDKResponseData::hasKey(const std::string& key) const { return member(key) != nullptr; }

int QVISDKResponseData::operationType() const {
  static const char* const kOperations[] = {"ADD", "UPDATE", "DELETE"};
  return IndexOf(stringValueWithKey("operation"), kOperations);
}

int QVISDKResponseData::binderState() const {
  static const char* const kStates[] = {"BOARD_STATE_READY", "BOARD_STATE_UPTODATE", "MEET_STATE_UPTODATE"};
  return IndexOf(stringValueWithKey("state"), kStates);
}
