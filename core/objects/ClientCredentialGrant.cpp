/*
 * Builds the signed request URL and takes apart the redirect that answers it. SignedUrl has Sign
 * work on the first field's unescaped value, while FromLocation goes by plain string search and
 * returns what it has so far as soon as a marker it needs is missing.
 */
#include "core/objects/ClientCredentialGrant.h"

#include <fmt/format.h>

#include <cstdlib>

#include "core/util/CCacheUtil.h"
#include "core/util/UrlEscape.h"

ClientCredentialGrant ClientCredentialGrant::FromLocation(const std::string& location) {
  static const std::string kToken = "#access_token=";
  static const std::string kType = "&token_type=";
  static const std::string kExpiry = "&expires_in=";
  ClientCredentialGrant grant;
  const size_t token_at = location.find(kToken);
  const size_t first_amp = location.find('&');
  if (token_at == std::string::npos || first_amp == std::string::npos) return grant;
  const size_t token_begin = token_at + kToken.size();
  // A "&" before the token (a query ahead of the fragment) lets it run to the end.
  grant.access_token = first_amp < token_begin ? location.substr(token_begin)
                                               : location.substr(token_begin, first_amp - token_begin);
  // rest begins with the ampersand itself, so the search from 1 finds the one after it: in
  // "&token_type=bearer&expires_in=3600" that is at 18, the value starts at 12, and 6 characters
  // are taken.
  const std::string rest = location.substr(first_amp);
  const size_t type_at = rest.find(kType);
  const size_t next_amp = rest.find('&', 1);
  if (type_at == std::string::npos || next_amp == std::string::npos) return grant;
  const size_t type_begin = type_at + kType.size();
  grant.token_type = next_amp < type_begin ? rest.substr(type_begin) : rest.substr(type_begin, next_amp - type_begin);
  const size_t expiry_at = rest.find(kExpiry);
  if (expiry_at != std::string::npos) {
    // strtoull stops at the first character that cannot belong to the number, so later parameters
    // do no harm; it gives 0 when no number follows.
    grant.expires_in = std::strtoull(rest.c_str() + expiry_at + kExpiry.size(), nullptr, 0);
  }
  return grant;
}

std::string ClientCredentialGrant::Sign(const std::string& secret, const std::string& client_id,
                                        const std::string& subject, uint64_t timestamp) {
  // No separator stands between the parts: "id", "who" and 1 are signed as "idwho1".
  const std::string message = fmt::format("{}{}{}", client_id, subject, timestamp);
  return CCacheUtil::Base64ToBase64Url(CCacheUtil::HmacSha256Base64(secret, message));
}

std::string ClientCredentialGrant::SignedUrl(const std::string& endpoint, const std::string& client_id,
                                             const std::string& secret, const Fields& fields, uint64_t timestamp) {
  std::string url = endpoint + "?client_id=" + UrlEscape(client_id);
  for (const auto& [name, value] : fields) url += fmt::format("&{}={}", name, UrlEscape(value));
  const std::string subject = fields.empty() ? std::string() : fields.front().second;
  return url + fmt::format("&timestamp={}&signature={}", timestamp,
                           UrlEscape(Sign(secret, client_id, subject, timestamp)));
}
