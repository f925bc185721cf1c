// The model wrapper's answers that need no request of its own: binders with
// notifications off, the server's addresses, the badge and server time, and
// the temporary resource folder.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "model/bridge/QVModelWrapper.h"
#include "model/records/QVString.h"
#include "platform/PrivateFiles.h"

namespace {

// Whether every character of text may stand in a URL (RFC 3986: unreserved,
// reserved and percent-encoded).
bool IsUrl(const std::string& text) {
  static const char kAllowed[] = "-._~:/?#[]@!$&'()*+,;=%";
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != '\0' && std::strchr(kAllowed, c) != nullptr);
  });
}

// Text from the server becomes a path component only when it is exactly one.
bool IsSingleComponent(const std::string& text) {
  return !text.empty() && text != "." && text != ".." && text.find('/') == std::string::npos &&
         text.find('\0') == std::string::npos;
}

}  // namespace

void QVModelWrapper::setSendNotificationOff(bool off, const std::string& boardId) {
  if (boardId.empty()) return;
  if (off) {
    binderNotificationOffArray_.push_back(boardId);
    return;
  }
  std::vector<std::string>& ids = binderNotificationOffArray_;
  ids.erase(std::remove(ids.begin(), ids.end(), boardId), ids.end());
}

bool QVModelWrapper::isSendNotificationOffWithBoardId(const std::string& boardId) const {
  const std::vector<std::string>& ids = binderNotificationOffArray_;
  return std::find(ids.begin(), ids.end(), boardId) != ids.end();
}

std::optional<std::string> QVModelWrapper::domainURL() const {
  if (!IsUrl(domain_)) return std::nullopt;
  return domain_;
}

std::optional<std::string> QVModelWrapper::resetPasswordURL() const {
  const std::string url = domain_ + "/resetpassword?view_model=simple";
  if (!IsUrl(url)) return std::nullopt;
  return url;
}

uint64_t QVModelWrapper::badgeNumber() const { return UInt64ValueWithPropertyName("badge_number", currentUserId_, ""); }

uint64_t QVModelWrapper::serverTimestamp() const {
  return UInt64ValueWithPropertyName("appproxy_server_time", currentUserId_, "");
}

std::string QVModelWrapper::resourceTmpFolder() const {
  std::filesystem::path folder(dataRootFolder_);
  if (IsSingleComponent(currentUserId_)) folder /= currentUserId_;
  return (folder / "tmp").string();
}

std::optional<std::string> QVModelWrapper::moveFileToTmpResourceFolder(const std::optional<std::string>& path) const {
  if (!path) return std::nullopt;
  std::error_code error;
  if (!std::filesystem::exists(*path, error)) return path;
  const std::filesystem::path original(*path);
  const std::filesystem::path target =
      std::filesystem::path(resourceTmpFolder()) / (QVString::GUID() + original.extension().string());
  // 0600 from the start: the copy is the user's file in a folder of the user's.
  if (PrivateFiles::copyFile(original.string(), target.string())) return target.string();
  return path;
}
