/*
 * Computes MD5 through OpenSSL and converts texts to and from base64. A file is hashed piece by
 * piece; a text goes through Md5 in one call, and the raw digest bytes then go to Hex or to the
 * base64 encoder. Missing input is settled before hashing, with a different answer by method:
 * none, a fixed marker or the digest of no bytes. Decoded bytes are returned only when IsUtf8
 * accepts them.
 */
#include "app/tools/QVDigest.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
constexpr size_t kMd5Length = 16;

// Writes the high four bits first, so the byte 0xAF becomes "af".
std::string Hex(const unsigned char* bytes, size_t length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < length; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0xF];
  }
  return hex;
}

// Returns the raw digest bytes in a string, which may hold zero bytes; it is not printable text.
std::string Md5(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
  return std::string(reinterpret_cast<const char*>(digest), length);
}

bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = text[i];
    size_t extra = 0;
    // The lead byte tells how many bytes follow. C0 and C1 could only start overlong forms and F5
    // and above lie beyond Unicode, so they fall through to false, as does a stray continuation
    // byte.
    if (c < 0x80) extra = 0;
    else if (c >= 0xC2 && c <= 0xDF) extra = 1;
    else if (c >= 0xE0 && c <= 0xEF) extra = 2;
    else if (c >= 0xF0 && c <= 0xF4) extra = 3;
    else return false;
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + extra >= text.size() && extra > 0) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    const unsigned char second = extra ? text[i + 1] : 0;
    // Overlong forms, surrogates and values above U+10FFFF.
    if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second >= 0xA0) || (c == 0xF0 && second < 0x90) ||
        (c == 0xF4 && second >= 0x90)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

}  // namespace

std::optional<std::string> QVDigest::fileMD5String(const std::string& path) {
  // An empty path gives a null handle, for which unique_ptr does not call fclose.
  std::unique_ptr<FILE, decltype(&fclose)> file(path.empty() ? nullptr : fopen(path.c_str(), "rbe"), &fclose);
  if (!file) return std::nullopt;
  DigestContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr);
  std::vector<unsigned char> buffer(kReadSize);
  // fread returns 0 at the end of the file and on an error alike, so the loop alone cannot tell a
  // complete read from a broken one.
  for (size_t count; (count = fread(buffer.data(), 1, buffer.size(), file.get())) > 0;) {
    EVP_DigestUpdate(context.get(), buffer.data(), count);
  }
  // A read that failed (a folder, an I/O error) leaves the content unknown.
  if (ferror(file.get())) return std::nullopt;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
  return Hex(digest, length);
}

std::optional<std::string> QVDigest::dataMD5String(const std::optional<std::string>& text) {
  // Only missing text gives none; an empty text has a digest like any other.
  if (!text) return std::nullopt;
  const std::string digest = Md5(*text);
  return Hex(reinterpret_cast<const unsigned char*>(digest.data()), digest.size());
}

std::string QVDigest::dataMD5HexOrDefault(const std::optional<std::string>& data) {
  // The marker has 10 characters and a digest 32, so the two cannot be confused.
  if (!data || data->empty()) return kEmptyDataDigest;
  return *dataMD5String(data);
}

std::string QVDigest::md5Base64String(const std::optional<std::string>& data) {
  return base64EncodeString(Md5(data.value_or(std::string())));
}

std::string QVDigest::base64EncodeString(std::string_view text) {
  // Each 3 bytes, or the rest of them, give 4 characters: 5 bytes need 4 * (7 / 3) = 8. The extra
  // byte takes the terminating zero that EVP_EncodeBlock writes, and the resize drops it.
  std::string encoded(4 * ((text.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                     reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  encoded.resize(length);
  return encoded;
}

std::optional<std::string> QVDigest::base64DecodeString(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string decoded(3 * text.size() / 4 + 1, '\0');
  const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                                     reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (length < 0) return std::nullopt;
  // The block decoder counts the padding as zero bytes.
  size_t padding = 0;
  for (size_t i = text.size(); i > 0 && text[i - 1] == '=' && padding < 2; --i) ++padding;
  // For "TWE=" the decoder reports 3 bytes and the padding is 1, so the 2 bytes "Ma" remain.
  decoded.resize(static_cast<size_t>(length) - padding);
  if (!IsUtf8(decoded)) return std::nullopt;
  return decoded;
}
