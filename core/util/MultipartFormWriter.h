// Writes the parts of a "multipart/form-data" body onto a stream: a "request"
// part with a serialised request, one part per file, then the closing
// delimiter. Every line ends in CR LF and every part begins with CR LF.
//
// The stream is not owned: the caller opens it, keeps it alive while the
// writer is used and closes it. When a call returns false after it began
// writing, the body is unusable and the caller discards it.
#pragma once

#include <ostream>
#include <string>

class MultipartFormWriter {
 public:
  explicit MultipartFormWriter(std::ostream* out) : m_out(out) {}
  MultipartFormWriter(const MultipartFormWriter&) = delete;
  MultipartFormWriter& operator=(const MultipartFormWriter&) = delete;

  // False when the stream fails.
  bool WriteRequestPart(const std::string& data, const std::string& boundary);
  // Streams the file (of any size) with its length, Base64 MD5 and media type,
  // and hands the MD5 back in "md5". False, writing nothing and leaving "md5"
  // alone, when the path or boundary is empty or the file cannot be opened or
  // read; false also when the file changes size while it is copied or the
  // stream fails.
  bool WriteFilePart(const std::string& path, const std::string& unused, const std::string& boundary,
                     const std::string& part_name, std::string& md5);
  void WriteEnd(const std::string& boundary);

 private:
  std::ostream* m_out;
};
