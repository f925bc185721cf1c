#include "transport/http/CQvFileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/QvTracerClient.h"

namespace {

// A download target only its owner may read: what the user downloads is
// theirs alone, whatever the umask. A file that exists keeps its content
// until it is truncated and gets the same mode.
FILE* OpenPrivateForWriting(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  FILE* file = ::fchmod(fd, 0600) == 0 ? ::fdopen(fd, "wb") : nullptr;
  if (!file) {
    const int rc = errno;
    ::close(fd);
    errno = rc;
  }
  return file;
}

}  // namespace

CQvFileStream::CQvFileStream(QvBodyActivity* activity, const std::string& path, bool reading)
    : activity_(activity) {
  file_ = reading ? std::fopen(path.c_str(), "rb") : OpenPrivateForWriting(path);
  if (!file_) {
    int rc = errno;
    QV_LOG_ERROR("OnComplete rc=%d,reason=%s, filename=%s", rc, std::strerror(rc), path.c_str());
    return;
  }
  struct stat st;
  if (reading && fstat(fileno(file_), &st) == 0) expected_ = static_cast<uint64_t>(st.st_size);
}

CQvFileStream::~CQvFileStream() {
  Close();
}

bool CQvFileStream::Close() {
  if (!file_) return true;
  bool ok = std::fclose(file_) == 0;
  file_ = nullptr;
  return ok;
}

QvBodyStream::Result CQvFileStream::Read(void* buffer, size_t size, size_t* read, int* error) {
  *read = 0;
  if (!file_) return kEnd;
  // The request announced the size the file had when it was opened: bytes of a
  // file that grows meanwhile would follow the body and be read as the next
  // request, and a file that shrinks would leave the server waiting.
  if (expected_ != kUnknown) size = static_cast<size_t>(std::min<uint64_t>(size, expected_ - done_));
  size_t n = size ? std::fread(buffer, 1, size, file_) : 0;
  if (n == 0) {
    if (!std::ferror(file_) && (expected_ == kUnknown || done_ == expected_)) return kEnd;
    *error = std::ferror(file_) ? errno : EIO;
    QV_LOG_ERROR("Read rc=%d,reason=%s", *error, std::strerror(*error));
    return kError;
  }
  *read = n;
  Advance(n);
  return kSuccess;
}

QvBodyStream::Result CQvFileStream::Write(const void* data, size_t size, int* error) {
  if (!file_ || std::fwrite(data, 1, size, file_) != size) {
    *error = file_ ? errno : EBADF;
    QV_LOG_ERROR("Write rc=%d,reason=%s", *error, std::strerror(*error));
    return kError;
  }
  Advance(size);
  return kSuccess;
}

bool CQvFileStream::Rewind() {
  done_ = 0;
  reportedAt_ = 0;
  return !file_ || std::fseek(file_, 0, SEEK_SET) == 0;
}

std::optional<uint64_t> CQvFileStream::Size() const {
  if (!file_) return uint64_t{0};
  if (expected_ == kUnknown) return std::nullopt;
  return expected_;
}

void CQvFileStream::ReserveSize(uint64_t size) {
  expected_ = size;
  if (activity_) activity_->OnProgress(size, 0);
}

void CQvFileStream::Advance(size_t bytes) {
  done_ += bytes;
  if (!activity_) return;
  activity_->UpdateTimeStamp();
  if (expected_ != kUnknown && expected_ != 0 && (done_ - reportedAt_) * 100 >= expected_) {
    reportedAt_ = done_;
    activity_->OnProgress(expected_, done_);
  }
}
