// MD5 digests of files, texts and bytes as hex or base64 text, and base64
// conversion of texts. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

class QVDigest {
 public:
  // 32 lower-case hex digits; none when the file cannot be opened or read.
  static std::optional<std::string> fileMD5String(const std::string& path);
  static std::optional<std::string> dataMD5String(const std::optional<std::string>& text);
  // "1234567890" for missing or empty data.
  static std::string dataMD5HexOrDefault(const std::optional<std::string>& data);
  // The 16 digest bytes in base64; missing data counts as no bytes.
  static std::string md5Base64String(const std::optional<std::string>& data);
  static std::string base64EncodeString(std::string_view text);
  // None when the text is no base64 or decodes to bytes that are no UTF-8.
  static std::optional<std::string> base64DecodeString(std::string_view text);

  // The file is read in pieces of this size.
  static constexpr size_t kReadSize = 262144;
  static constexpr char kEmptyDataDigest[] = "1234567890";
};
