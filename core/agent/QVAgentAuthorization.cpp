/*
 * Computes and compares the authorisation that ties an agent request to an access code, its kind,
 * its time and its parent path.
 */
#include "core/agent/QVAgentAuthorization.h"

#include <openssl/crypto.h>

#include <fmt/format.h>

#include "boarddef.pb.h"
#include "core/util/CCacheUtil.h"

namespace qvagent {

std::string KindName(int request_type) {
  switch (request_type) {
    case AGENT_REQUEST_LIST_FOLDER:
    case AGENT_REQUEST_DOWNLOAD_FILE:
    case AGENT_REQUEST_PREVIEW_FILE:
    case AGENT_REQUEST_UPLOAD_RESOURCE:
    case AGENT_REQUEST_QUERY_UPLOAD_PROGRESS:
      return ClientRequestType_Name(static_cast<ClientRequestType>(request_type));
    default:
      return std::string();
  }
}

// With kind AGENT_REQUEST_LIST_FOLDER, created 1000 and parent C:\Users, the signed text is these
// three on separate lines. An empty parent still leaves the second line break.
std::string Authorization(const std::string& access_code, const std::string& kind, uint64_t created,
                          const std::string& parent_path) {
  return CCacheUtil::HmacSha1Base64(access_code, fmt::format("{}\n{}\n{}", kind, created, parent_path));
}

// Set the parent path first: changing it afterwards invalidates the stamp.
void Sign(Entry& entry, const std::string& access_code, const std::string& kind, uint64_t created) {
  entry.set_created_time(created);
  entry.set_authorization(Authorization(access_code, kind, created, entry.parent_path()));
}

bool SameSecret(const std::string& a, const std::string& b) {
  // The size check comes first, so the comparison cannot read past the shorter text.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool HasZeroByte(const std::string& text) { return text.find('\0') != std::string::npos; }

uint64_t NowMillis() { return CCacheUtil::GetCurrentTimeMillis(); }

}  // namespace qvagent
