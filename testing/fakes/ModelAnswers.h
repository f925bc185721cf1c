// Answer texts that model tests hand to FakeCoreApi, and how they write down
// what a completion heard.
#pragma once

#include <string>

#include "records/QVError.h"

namespace qvtest {

inline constexpr char kPending[] = R"({"code":"RESPONSE_PENDING"})";
inline constexpr char kSuccess[] = R"({"code":"RESPONSE_SUCCESS","data":{}})";

// "ok", or "error <code>".
inline std::string Heard(const QVErrorOpt& error) { return error ? "error " + std::to_string(error->code) : "ok"; }
// "ok", or "error <code> <description>".
inline std::string HeardWithText(const QVErrorOpt& error) {
  return error ? "error " + std::to_string(error->code) + " " + error->description.value_or("") : "ok";
}

}  // namespace qvtest
