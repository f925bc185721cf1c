/*
 * Recognises an image by comparing its leading bytes with a table of signatures, first match
 * first, and hands the bytes back unchanged with the type found. Files are read whole and go
 * through the same check.
 */
#include "model/records/QVImageData.h"

#include <fstream>
#include <iterator>
#include <string_view>

namespace {

struct Signature {
  // The view carries its length, so a prefix may contain a zero byte, as the tiff ones do.
  std::string_view prefix;
  size_t offset;
  const char* type;
};

// Formats whose signature alone names them; WebP adds a second marker after
// the RIFF size field.
constexpr Signature kSignatures[] = {
    {std::string_view("\x89PNG\r\n\x1a\n", 8), 0, "png"},
    {std::string_view("\xff\xd8\xff", 3), 0, "jpeg"},
    {"GIF87a", 0, "gif"},
    {"GIF89a", 0, "gif"},
    {std::string_view("II*\0", 4), 0, "tiff"},
    {std::string_view("MM\0*", 4), 0, "tiff"},
    {"BM", 0, "bmp"},
    {"WEBP", 8, "webp"},
};

bool Holds(const std::string& bytes, const Signature& signature) {
  // RIFF also holds other formats, so both "RIFF" at 0 and "WEBP" at 8 are required.
  if (signature.type == std::string_view("webp") && bytes.compare(0, 4, "RIFF") != 0) return false;
  // The size test must come first: substr() throws when the offset lies past the end.
  return bytes.size() >= signature.offset + signature.prefix.size() &&
         std::string_view(bytes).substr(signature.offset, signature.prefix.size()) == signature.prefix;
}

}  // namespace

std::optional<QVImageData> QVImageData::imageWithData(std::string bytes) {
  for (const Signature& signature : kSignatures) {
    if (Holds(bytes, signature)) return QVImageData{signature.type, std::move(bytes)};
  }
  return std::nullopt;
}

std::optional<QVImageData> QVImageData::imageWithContentsOfFile(const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return imageWithData(std::move(bytes));
}
