/*
 * Reads whole messages and replaces their files through a temporary file and a rename. Write is a
 * Parts with a single Append; larger messages call Append repeatedly and then Commit. An open fd_
 * means the replacement is still alive: a failure or a Commit sets it to -1, which turns later
 * calls and the destructor into no-ops.
 */
#include "core/cache/PBMessageFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "core/cache/CCacheDiskUtil.h"
#include "core/util/CCacheUtil.h"
#include "proto/PBParse.h"

namespace {

const char kTemporarySuffix[] = ".pb.tmp";

// "/c/x.pb" at millisecond 1700 with count 1 becomes "/c/x_1700_1.pb.tmp". Staying in the target's
// folder keeps the rename within one directory.
std::string TemporaryPath(const std::string& path) {
  static std::atomic<uint64_t> count{0};
  std::string stem = path;
  if (stem.size() >= 3 && stem.compare(stem.size() - 3, 3, ".pb") == 0) stem.resize(stem.size() - 3);
  return stem + "_" + std::to_string(CCacheUtil::GetCurrentTimeMillis()) + "_" + std::to_string(++count) +
         kTemporarySuffix;
}

// Makes the rename into the folder of path durable.
void SyncFolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Best effort: the rename has already happened, so a failure here is not reported.
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

PBMessageFile::ReadResult PBMessageFile::Read(const std::string& path,
                                              google::protobuf::MessageLite* message) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return errno == ENOENT ? ReadResult::kMissing : ReadResult::kOpenFailed;
  // Checked before opening, since opening a FIFO for reading would block until a writer comes.
  if (!S_ISREG(st.st_mode)) return ReadResult::kNotRegular;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ReadResult::kOpenFailed;
  const bool parsed = PBParse::FromFileDescriptor(fd, message);
  close(fd);
  return parsed ? ReadResult::kOk : ReadResult::kParseFailed;
}

bool PBMessageFile::Write(const std::string& path, const google::protobuf::MessageLite& message) {
  std::string bytes;
  if (!message.SerializeToString(&bytes)) return false;
  Parts parts(path);
  return parts.Append(bytes) && parts.Commit();
}

PBMessageFile::Parts::Parts(const std::string& path) : path_(path), temporary_(TemporaryPath(path)) {
  // O_EXCL refuses a name already in use; fd_ then stays -1, so that other file is never unlinked.
  fd_ = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  // The umask can take bits away from the mode given to open; this sets exactly 0600.
  if (fd_ >= 0 && fchmod(fd_, 0600) != 0) Abandon();
}

PBMessageFile::Parts::~Parts() { Abandon(); }

bool PBMessageFile::Parts::Append(const std::string& bytes) {
  if (fd_ < 0) return false;
  if (!WriteAll(fd_, bytes, written_)) {
    Abandon();
    return false;
  }
  written_ += bytes.size();
  return true;
}

bool PBMessageFile::Parts::Commit() {
  if (fd_ < 0) return false;
  // fsync before the rename: otherwise a crash of the machine can leave the
  // new name pointing at a file whose data never reached the disk.
  const bool syncs = syncs_.load(std::memory_order_relaxed);
  const bool synced = !syncs || fsync(fd_) == 0;
  const bool closed = close(fd_) == 0;
  fd_ = -1;
  if (!synced || !closed || CCacheDiskUtil::ReplaceFile(temporary_, path_) < CCacheDiskUtil::kSuccess) {
    // Done here because fd_ is already -1 and Abandon would skip it.
    unlink(temporary_.c_str());
    return false;
  }
  if (syncs) SyncFolderOf(path_);
  return true;
}

void PBMessageFile::Parts::Abandon() {
  if (fd_ < 0) return;
  close(fd_);
  fd_ = -1;
  unlink(temporary_.c_str());
}

bool PBMessageFile::IsTemporaryName(const std::string& name) {
  const size_t length = sizeof(kTemporarySuffix) - 1;
  // The suffix alone is not a temporary name; something must precede it.
  return name.size() > length && name.compare(name.size() - length, length, kTemporarySuffix) == 0;
}

bool PBMessageFile::WriteAll(int fd, const std::string& bytes, uint64_t offset) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as an error too, otherwise a write without progress would loop forever.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}
