/*
 * Pins the look-up from extension to media type with one table of known and unknown extensions.
 */
#include "core/util/MimeType.h"

#include <gtest/gtest.h>

namespace {

// Types are compared as whole strings, so the boundary parameter of the "multipart" row is part of
// the expected value. The argument ".." loses both dots and is looked up as an empty string, which
// has no type.
TEST(MimeTypeTest, LooksUpLowerCaseExtensions) {
  struct Case {
    std::string extension, type;
  } cases[] = {
      {"jpg", "image/jpeg"},
      {".png", "image/png"},
      {"p.d.f", "application/pdf"},  // every dot goes
      {"JPG", ""},                   // case-sensitive
      {"tar.gz", ""},                // becomes "targz"
      {"", ""},
      {"..", ""},
      {"docx", "application/msword"},
      {"pptx", "application/vnd.ms-powerpoint"},
      {"xlsx", ""},
      {"wbmxl", "application/vnd.wap.wbxml"},
      {"wbxml", ""},
      {"mp4", "video/mp4"},
      {"m4v", "video/x-m4v"},
      {"so", "application/octet-stream"},
      {"ai", "application/postscript"},  // first row
      {"zip", "application/zip"},        // last row
      {"multipart", "multipart/form-data; boundary=simpleboundaryradnuobelpmis"},
  };
  for (const Case& c : cases) EXPECT_EQ(GetMimeTypeByExtension(c.extension), c.type) << c.extension;
}

}  // namespace
