/*
 * Verifies Ed25519 signatures with OpenSSL, loading the key from its PEM file on every call.
 * verifyPackage builds the signed message and leaves the cryptography to verify; each OpenSSL
 * object is freed by its unique_ptr on every return.
 */
#include "app/installer/QVPackageSignature.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

#include "base/QvTracerClient.h"

bool QVPackageSignature::verify(const std::string& data, const std::string& signature,
                                const std::string& publicKeyPath) {
  std::unique_ptr<BIO, decltype(&BIO_free)> file(BIO_new_file(publicKeyPath.c_str(), "r"), BIO_free);
  if (!file) {
    QV_LOG_ERROR("no upgrade key at [%s]", publicKeyPath.c_str());
    return false;
  }
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_bio_PUBKEY(file.get(), nullptr, nullptr, nullptr),
                                                          EVP_PKEY_free);
  // Pins the algorithm: the verification below takes it from the key, so another kind of key would
  // otherwise bring its own scheme.
  if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
    QV_LOG_ERROR("the upgrade key at [%s] is no Ed25519 public key", publicKeyPath.c_str());
    return false;
  }
  // Success is exactly 1: OpenSSL may return a negative value for an error, which a plain truth
  // test would accept.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // Ed25519 signs the message itself: no separate digest.
  return context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
         EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
}

bool QVPackageSignature::verifyPackage(const std::string& version, const std::string& package,
                                       const std::optional<std::string>& signature,
                                       const std::string& publicKeyPath) {
  // Version "1.2" and package "abc" are checked as "1.2\nabc"; without a signature, verify isn't
  // called.
  if (signature && verify(version + "\n" + package, *signature, publicKeyPath)) return true;
  QV_LOG_ERROR("the package's signature does not verify");
  return false;
}
