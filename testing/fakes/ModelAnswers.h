// Answer texts that model tests hand to FakeCoreApi, and how they write down
// what a completion heard.
#pragma once

#include <string>

#include "model/records/QVError.h"

namespace qvtest {

inline constexpr char kPending[] = R"({"code":"RESPONSE_PENDING"})";
inline constexpr char kSuccess[] = R"({"code":"RESPONSE_SUCCESS","data":{}})";

// A success whose data lists the entries (JSON objects, comma-separated) under key.
inline std::string ListAnswer(const std::string& key, const std::string& entries) {
  return R"({"code":"RESPONSE_SUCCESS","data":{")" + key + R"(":[)" + entries + "]}}";
}

// The item ids of the entities, comma-separated.
template <typename Entities>
std::string IdsOf(const Entities& entities) {
  std::string ids;
  for (const auto& entity : entities) ids += (ids.empty() ? "" : ",") + entity->uuid();
  return ids;
}

// "ok", or "error <code>".
inline std::string Heard(const QVErrorOpt& error) { return error ? "error " + std::to_string(error->code) : "ok"; }
// "ok", or "error <code> <description>".
inline std::string HeardWithText(const QVErrorOpt& error) {
  return error ? "error " + std::to_string(error->code) + " " + error->description.value_or("") : "ok";
}

}  // namespace qvtest
