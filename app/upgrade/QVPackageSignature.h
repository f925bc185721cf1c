// Checks a detached Ed25519 signature of downloaded bytes against the public
// key installed with the application. Any thread.
#pragma once

#include <string>

class QVPackageSignature {
 public:
  // Whether signature (the 64 raw signature bytes) signs data under the PEM
  // public key in the file at publicKeyPath. False when the key is missing,
  // unreadable or of another kind.
  static bool verify(const std::string& data, const std::string& signature, const std::string& publicKeyPath);
};
