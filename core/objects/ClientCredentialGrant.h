// The access tokens an application obtains for its users from its client
// credentials: the signed GET with which it asks, and the token, token type
// and lifetime that the server's redirect carries back in its Location.
// Stateless.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct ClientCredentialGrant {
  using Fields = std::vector<std::pair<std::string, std::string>>;

  std::string access_token;
  std::string token_type;
  uint64_t expires_in = 0;

  // Reads "#access_token=A&token_type=B&expires_in=N" from a Location. The
  // order matters: the type needs a further "&" after it, and the lifetime
  // (read like strtoull with base 0) needs the type. What is missing stays
  // empty or 0.
  static ClientCredentialGrant FromLocation(const std::string& location);

  // HMAC-SHA256 of client_id, subject and the decimal timestamp run
  // together, keyed with the secret, in Base64url without its padding.
  static std::string Sign(const std::string& secret, const std::string& client_id, const std::string& subject,
                          uint64_t timestamp);

  // endpoint?client_id=..&<fields>&timestamp=..&signature=.., every value
  // escaped; the first field's value is the signed subject.
  static std::string SignedUrl(const std::string& endpoint, const std::string& client_id, const std::string& secret,
                               const Fields& fields, uint64_t timestamp);
};
