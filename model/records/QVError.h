// The error object of the model layer: one fixed domain, the core's detail
// code (or 400 for arguments a model refused, 500 for a failure without
// details) and an optional description.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

struct QVError {
  // The reverse-DNS domain of every error the model layer makes.
  static constexpr char kDomain[] = "com.quorvel.desktop.model";
  // The user-information key of the description.
  static constexpr char kDescriptionKey[] = "description";

  std::string domain = kDomain;
  uint64_t code = 0;
  // Absent for an error made without a description.
  std::optional<std::string> description;
  // The description under kDescriptionKey when there is one, else empty.
  std::map<std::string, std::string> userInfo;

  // The code of a failure the core gave no details of.
  static constexpr uint64_t kNetworkErrorCode = 500;

  static QVError errorWithCode(uint64_t code, const std::optional<std::string>& description = std::nullopt);
  // Code 500, "A network error occurred.".
  static QVError networkError();
};

// An error, or none on success: the first argument of every completion.
using QVErrorOpt = std::optional<QVError>;
