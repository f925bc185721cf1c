// A server identity made at start for the harnesses that play a TLS or DTLS
// server: a P-256 key and a self-signed certificate for "media", and its
// SHA-256 fingerprint as a media server's is written ("sha-256 AB:CD:...").
// Header-only.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdio>
#include <string>

#include "fuzz/common/QvFuzzCheck.h"

namespace qvfuzz {

struct SelfSignedIdentity {
  SelfSignedIdentity() {
    key = EVP_EC_gen("P-256");
    certificate = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 7 * 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("media"), -1, -1, 0);
    X509_set_issuer_name(certificate, name);
    QV_FUZZ_CHECK(key && X509_sign(certificate, key, EVP_sha256()) > 0, "the server's identity is made");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    X509_digest(certificate, EVP_sha256(), digest, &length);
    fingerprint = "sha-256 ";
    for (unsigned int i = 0; i < length; ++i) {
      char pair[4];
      std::snprintf(pair, sizeof pair, i + 1 < length ? "%02X:" : "%02X", digest[i]);
      fingerprint += pair;
    }
  }
  EVP_PKEY* key;
  X509* certificate;
  std::string fingerprint;
};

}  // namespace qvfuzz
