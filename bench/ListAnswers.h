// Answer texts that the model benches hand the fake core: a list of ids, and
// a list of changes that updates, adds and deletes in turn (every third one
// adds a new id; the others name existing ids spread over the list).
#pragma once

#include <string>

namespace benchtext {

// {"code":"RESPONSE_SUCCESS","data":{"<list>":[{"id":"<prefix>0"}, ...]}}
inline std::string IdList(const char* list, const std::string& prefix, int count) {
  std::string text = std::string(R"({"code":"RESPONSE_SUCCESS","data":{")") + list + R"(":[)";
  for (int n = 0; n < count; ++n) text += std::string(n ? "," : "") + R"({"id":")" + prefix + std::to_string(n) + "\"}";
  return text + "]}}";
}

// The i-th change of such a list: {"id":...,"operation":...}.
inline std::string ChangeItem(const std::string& prefix, int count, int i) {
  static const char* const kOperations[] = {"UPDATE", "ADD", "DELETE"};
  const std::string id = i % 3 == 1 ? "N" + std::to_string(i) : prefix + std::to_string((i * 7) % count);
  return R"({"id":")" + id + R"(","operation":")" + kOperations[i % 3] + "\"}";
}

// changes entries of the list, each with an "operation", over count existing ids.
inline std::string MixedChanges(const char* list, const std::string& prefix, int count, int changes) {
  std::string text = std::string(R"({"code":"RESPONSE_SUCCESS","data":{")") + list + R"(":[)";
  for (int i = 0; i < changes; ++i) text += std::string(i ? "," : "") + ChangeItem(prefix, count, i);
  return text + "]}}";
}

// The i-th change alone, as an answer of its own.
inline std::string OneChange(const char* list, const std::string& prefix, int count, int i) {
  return std::string(R"({"code":"RESPONSE_SUCCESS","data":{")") + list + R"(":[)" + ChangeItem(prefix, count, i) +
         "]}}";
}

}  // namespace benchtext
