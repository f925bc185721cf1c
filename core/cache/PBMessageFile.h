// Whole-message files of the disk cache: read with the schema's size-limited
// parse, replaced through a temporary file, an fsync and a rename, so that a
// reader (or a restart after a crash) finds the old content or the new one,
// never a mix. Files are created 0600: the cache holds tokens and requests.
//
// Temporary names are the target's name without ".pb" followed by
// "_<milliseconds>_<count>.pb.tmp" (the count tells apart two writes of one
// file begun in one millisecond): they never end in ".pb", so listings of
// cache files skip them. A failed write removes its temporary file.
#pragma once

#include <google/protobuf/message_lite.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace qvtest {
class UnsyncedCacheWrites;
}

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

  // One replacement written in parts over several calls, for a message too
  // large to encode in one go without holding up the main loop: the parts'
  // concatenation must be the message's encoding. Until Commit, the old file
  // stays; destroyed uncommitted (or after a failure), the temporary file goes.
  class Parts {
   public:
    explicit Parts(const std::string& path);
    ~Parts();
    Parts(const Parts&) = delete;
    Parts& operator=(const Parts&) = delete;

    // False once any step failed; later calls then do nothing.
    bool Append(const std::string& bytes);
    // Syncs the file and puts it in place. False when that or an earlier
    // step failed.
    bool Commit();

   private:
    void Abandon();

    std::string path_;
    std::string temporary_;
    int fd_ = -1;
    uint64_t written_ = 0;
  };

 private:
  // Whether Commit syncs the file and its folder: always, but while a
  // qvtest::UnsyncedCacheWrites lives (testing/UnsyncedCacheWrites.h, for
  // tests and fuzz replays, which check what is written and read back, not
  // what survives a power cut). Only that class of the tests' kit changes
  // it, and no product folder includes the kit.
  friend class qvtest::UnsyncedCacheWrites;
  static inline std::atomic<bool> syncs_{true};
};
