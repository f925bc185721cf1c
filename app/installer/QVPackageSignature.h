// Checks a detached Ed25519 signature of downloaded bytes against the public
// key installed with the application. Any thread.
#pragma once

#include <optional>
#include <string>

class QVPackageSignature {
 public:
  // Whether signature (the 64 raw signature bytes) signs data under the PEM
  // public key in the file at publicKeyPath. False when the key is missing,
  // unreadable or of another kind.
  static bool verify(const std::string& data, const std::string& signature, const std::string& publicKeyPath);
  // A package's signature signs the version it is offered as, a line feed,
  // then the package's bytes: an old signed package cannot come back under a
  // newer version number. False also when there is no signature.
  static bool verifyPackage(const std::string& version, const std::string& package,
                            const std::optional<std::string>& signature, const std::string& publicKeyPath);
};
