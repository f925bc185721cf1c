// An image as the model hands it to the application: the encoded bytes and
// their format. The application decodes them; the model only recognises the
// format from the leading bytes, so that bytes of no image give no image.
#pragma once

#include <optional>
#include <string>

struct QVImageData {
  // "png", "jpeg", "gif", "tiff", "bmp" or "webp".
  std::string type;
  std::string bytes;

  // The image of bytes; absent when they begin with no known image signature.
  static std::optional<QVImageData> imageWithData(std::string bytes);
  // The image held in the file; absent when it cannot be read or holds none.
  static std::optional<QVImageData> imageWithContentsOfFile(const std::string& path);
};
