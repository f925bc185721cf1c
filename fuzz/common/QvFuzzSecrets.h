// The secrets a harness puts into the fields of its input that carry a
// password, a token or a session id, for the promise that none of them
// reaches the log (QvFuzzLog.h). Header-only.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace qvfuzz {

inline constexpr char kSecretPassword[] = "pw4Rn8xKsecret";
inline constexpr char kSecretToken[] = "tok7Hq2vZsecret";
inline constexpr char kSecretSession[] = "sid9Tc3Wsecret";

inline std::vector<std::string> Secrets() { return {kSecretPassword, kSecretToken, kSecretSession}; }

// The input without the secrets' texts (a fuzzer learns them from the
// comparisons and puts them anywhere): each secret in the log then came from
// a field the harness filled. Removing one may join another's pieces: it
// goes on until none is left.
inline std::string WithoutSecrets(std::string input) {
  for (bool removed = true; removed;) {
    removed = false;
    for (const std::string& secret : Secrets()) {
      const size_t at = input.find(secret);
      if (at == std::string::npos) continue;
      input.erase(at, secret.size());
      removed = true;
    }
  }
  return input;
}

// The secret that a field named key gets ("password", "pass_code",
// "access_token", "tokens", "clientSecret", "session_id", ...), or null.
inline const char* SecretFor(const std::string& key) {
  std::string name;
  for (const char c : key) {
    if (c != '_' && c != '-') name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  const auto endsWith = [&name](const std::string& end) {
    return name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
  };
  if (endsWith("password") || endsWith("passcode")) return kSecretPassword;
  if (endsWith("token") || endsWith("tokens") || endsWith("secret")) return kSecretToken;
  if (endsWith("sessionid")) return kSecretSession;
  return nullptr;
}

}  // namespace qvfuzz
