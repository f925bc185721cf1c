// Whole-message files of the disk cache: read with the schema's size-limited
// parse, replaced through a temporary file, an fsync and a rename, so that a
// reader (or a restart after a crash) finds the old content or the new one,
// never a mix. Files are created 0600: the cache holds tokens and requests.
//
// Temporary names are the target's name without ".pb" followed by
// "_<milliseconds>.pb.tmp": they never end in ".pb", so listings of cache files
// skip them. A failed write removes its temporary file.
#pragma once

#include <google/protobuf/message_lite.h>

#include <cstdint>
#include <string>

class PBMessageFile {
 public:
  enum class ReadResult { kOk, kMissing, kNotRegular, kOpenFailed, kParseFailed };

  PBMessageFile() = delete;

  // The whole file as the message; the message is garbage unless kOk.
  static ReadResult Read(const std::string& path, google::protobuf::MessageLite* message);
  // Replaces the file at path by the message. False when serialising, writing,
  // syncing or renaming failed; the old file is then untouched.
  static bool Write(const std::string& path, const google::protobuf::MessageLite& message);
  // Whether a file name is one of Write's temporary names.
  static bool IsTemporaryName(const std::string& name);
  // Writes the bytes to fd at offset, all of them. False on any error.
  static bool WriteAll(int fd, const std::string& bytes, uint64_t offset);
};
