/*
 * Checks a package from the cheapest test to the dearest, length, MD5, then signature, and stops
 * at the first that fails.
 */
#include "app/installer/QVPackageCheck.h"

#include <openssl/evp.h>

#include "app/installer/QVPackageSignature.h"
#include "base/QvTracerClient.h"

std::string QVPackageCheck::md5Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1) return std::string();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: the byte 0x3f becomes "3", then "f".
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xf];
  }
  return hex;
}

bool QVPackageCheck::verify(const std::string& bytes, const std::optional<std::string>& signature,
                            const QVPackageOffer& offer, const std::string& publicKeyPath) {
  // An offer whose size was never set holds -1, which no length equals.
  if (offer.size != static_cast<int64_t>(bytes.size())) {
    QV_LOG_ERROR("Version size doesn't match! downloaded [%zu], in verion.txt [%lld]", bytes.size(),
                 static_cast<long long>(offer.size));
    return false;
  }
  const std::string md5 = md5Hex(bytes);
  // md5Hex returns an empty string when the digest fails; caught here, it can't compare equal to
  // an offer whose md5 is empty.
  if (md5.empty()) {
    QV_LOG_ERROR("get file MD5 file!");
    return false;
  }
  if (md5 != offer.md5) {
    QV_LOG_ERROR("MD5 doesn't match! downloaded [%s], in version.txt [%s]", md5.c_str(), offer.md5.c_str());
    return false;
  }
  return QVPackageSignature::verifyPackage(offer.version, bytes, signature, publicKeyPath);
}
