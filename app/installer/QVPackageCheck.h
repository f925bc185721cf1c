// The checks a downloaded upgrade package passes before anything of it is
// unpacked: its size and MD5 as the version file states them, then its
// detached signature under the installed key. Shared by the session (as the
// user) and the upgrade helper (as the administrator, on its own copy). Any
// thread; no Qt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct QVPackageOffer {
  std::string version;
  int64_t size = -1;
  // 32 lower-case hexadecimal digits, compared character for character.
  std::string md5;
};

class QVPackageCheck {
 public:
  // True when bytes are offer.size long, their MD5 is offer.md5 and signature
  // signs offer.version, a line feed, then bytes under the PEM key at
  // publicKeyPath. Each failure is logged.
  static bool verify(const std::string& bytes, const std::optional<std::string>& signature,
                     const QVPackageOffer& offer, const std::string& publicKeyPath);
  // The MD5 of bytes as 32 lower-case hexadecimal digits.
  static std::string md5Hex(const std::string& bytes);
};
