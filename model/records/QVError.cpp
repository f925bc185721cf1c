/*
 * Builds error values in which a given description is stored twice, in its own field and in
 * userInfo.
 */
#include "model/records/QVError.h"

QVError QVError::errorWithCode(uint64_t code, const std::optional<std::string>& description) {
  QVError error;
  error.code = code;
  error.description = description;
  if (description) error.userInfo[kDescriptionKey] = *description;
  return error;
}

QVError QVError::networkError() { return errorWithCode(kNetworkErrorCode, "A network error occurred."); }
