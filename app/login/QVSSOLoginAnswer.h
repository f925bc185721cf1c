// The single sign-on's answer: the query of the address that the sign-on
// page ends on, split into its values, and the user id and token in it.
// Both go into the Cookie header that signs the user in, so each must be a
// cookie value (RFC 6265 cookie-octets) to count. Any thread.
#pragma once

#include <map>
#include <optional>
#include <string>

class QUrl;

struct QVSSOLoginAnswer {
  std::string userId;
  std::string token;

  // The query split at every "&", each part at "=": the key as it stands,
  // the value percent-decoded as UTF-8 and cut before a second "="; a
  // repeated key keeps its last value. A part without "=", or whose value
  // has an escape that is not one or does not decode as UTF-8, is left out.
  static std::map<std::string, std::string> parseURLParams(const std::string& query);
  // "c_user" and "token" of the query, when both are cookie values; else
  // none: the answer is ignored.
  static std::optional<QVSSOLoginAnswer> fromQuery(const std::string& query);
  // The same of the address's query; logs the address without its query
  // (which holds the token) and an ignored answer.
  static std::optional<QVSSOLoginAnswer> fromUrl(const QUrl& url);
  // Not empty, and no blank, '"', ',', ';', '\\', control or non-ASCII byte.
  static bool isCookieValue(const std::string& text);
};
