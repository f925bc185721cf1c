/*
 * Writes multipart/form-data parts onto the caller's stream, headers first and then the raw bytes.
 * A file part reads its file twice, because the length and MD5 stand in the header, ahead of the
 * payload. The boundary comes with each call, so the caller must pass the same one for all parts
 * and for the end.
 */
#include "core/util/MultipartFormWriter.h"

#include <cstdint>

#include "core/util/FileUtil.h"
#include "core/util/Md5Digest.h"
#include "core/util/MimeType.h"

namespace {

const char kCrLf[] = "\r\n";

// A file name inside the quotes of Content-Disposition: quotes and line
// breaks are percent-encoded, as browsers do, so the header cannot be ended
// or split by the name.
std::string QuotedFileName(const std::string& name) {
  std::string escaped;
  for (const char c : name) {
    switch (c) {
      case '"':
        escaped += "%22";
        break;
      case '\r':
        escaped += "%0D";
        break;
      case '\n':
        escaped += "%0A";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

}  // namespace

bool MultipartFormWriter::WriteRequestPart(const std::string& data, const std::string& boundary) {
  std::ostream& out = *m_out;
  out << kCrLf << "--" << boundary << kCrLf << "Content-Disposition: form-data; name=\"request\"" << kCrLf
      << "Content-Length: " << data.size() << kCrLf << "Content-Type: application/x-protobuf" << kCrLf
      << kCrLf;
  // Written by count, so zero bytes inside the serialised data do not cut it short.
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

bool MultipartFormWriter::WriteFilePart(const std::string& path, const std::string&,
                                        const std::string& boundary, const std::string& part_name,
                                        std::string& md5) {
  if (path.empty() || boundary.empty()) return false;
  FilePtr file = OpenFile(path.c_str(), "rb");
  if (!file) return false;

  // First pass: the length and digest that the header announces.
  Md5Digest digest;
  uint64_t length = 0;
  const bool measured = ReadFilePieces(file.get(), [&](const char* bytes, size_t count) {
    digest.Update(bytes, count);
    length += count;
    return true;
  });
  // A directory opens but fails here on its first read, before anything has gone to the stream.
  if (!measured) return false;
  const std::string file_md5 = digest.FinalBase64();

  const std::string file_name = GetFileNameFromPath(path.c_str());
  std::string extension = GetLowercaseFileExtension(file_name.c_str());
  // A path without a slash has an empty file name and so no extension. For the path "upload" and
  // the part name "avatar.jpg", the type becomes image/jpeg.
  if (extension.empty()) extension = GetLowercaseFileExtension(part_name.c_str());

  std::ostream& out = *m_out;
  out << kCrLf << "--" << boundary << kCrLf << "Content-Disposition: form-data; name=\"" << part_name
      << "\"; filename=\"" << QuotedFileName(file_name) << "\"" << kCrLf << "Content-Length: " << length
      << kCrLf << "Content-MD5: " << file_md5 << kCrLf
      << "Content-Type: " << GetMimeTypeByExtension(extension) << kCrLf << kCrLf;

  // Second pass: exactly the bytes that were measured.
  std::rewind(file.get());
  uint64_t copied = 0;
  const bool read = ReadFilePieces(file.get(), [&](const char* bytes, size_t count) {
    // Tested before writing, so a file that grew cannot overrun the announced Content-Length. With
    // length 70000 and 65536 copied, 4464 bytes are still allowed and a larger piece is refused.
    // copied stays at or below length, so the subtraction cannot wrap.
    if (count > length - copied) return false;
    out.write(bytes, static_cast<std::streamsize>(count));
    copied += count;
    return static_cast<bool>(out);
  });
  // A file that shrank ends the loop without a read error; only the comparison with length notices
  // it. For an empty file the sink does not run, so a stream that failed in the header is caught
  // by the last test.
  if (!read || copied != length || !out) return false;
  // Assigned last, so the caller's string changes only on success.
  md5 = file_md5;
  return true;
}

// Returns nothing: a failed write shows only in the state of the stream, which the caller can
// test.
void MultipartFormWriter::WriteEnd(const std::string& boundary) {
  *m_out << kCrLf << "--" << boundary << "--" << kCrLf;
}
