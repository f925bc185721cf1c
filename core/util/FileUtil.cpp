/*
 * Takes path strings apart and reads, digests and copies files in pieces of 64 KiB, so memory use
 * does not grow with the file. The file digest and the copy share one read loop, ReadFilePieces,
 * and differ in the sink they pass to it. Open files are held in a FilePtr, so early returns close
 * them.
 */
#include "core/util/FileUtil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

#include "core/util/Base64Codec.h"
#include "core/util/Md5Digest.h"

std::string GetLowercaseFileExtension(const char* name) {
  const char* dot = name ? std::strrchr(name, '.') : nullptr;
  if (!dot) return std::string();
  std::string extension(dot + 1);
  // tolower takes unsigned char values or EOF, so a plain char above 0x7F, which may be negative,
  // is converted first.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

std::string GetFileNameFromPath(const char* path) {
  const char* slash = path ? std::strrchr(path, '/') : nullptr;
  return slash ? std::string(slash + 1) : std::string();
}

std::string GetMemoryMD5Base64(const void* bytes, size_t length) {
  Md5Digest digest;
  digest.Update(bytes, length);
  return digest.FinalBase64();
}

FilePtr OpenFile(const char* path, const char* mode) {
  // unique_ptr does not call its deleter on null, so a failed open does not reach fclose.
  return FilePtr(path ? std::fopen(path, mode) : nullptr, &std::fclose);
}

bool ReadFilePieces(std::FILE* file, const std::function<bool(const char*, size_t)>& sink) {
  char buffer[64 * 1024];
  for (;;) {
    const size_t count = std::fread(buffer, 1, sizeof(buffer), file);
    if (count > 0 && !sink(buffer, count)) return false;
    // fread returns less than asked only at the end or on an error, and ferror tells the two
    // apart. A file of exactly 65536 bytes takes a second read, which returns 0 and skips the
    // sink.
    if (count < sizeof(buffer)) return !std::ferror(file);
  }
}

std::string GetFileMD5Base64(const char* path) {
  FilePtr file = OpenFile(path, "rb");
  if (!file) return std::string();
  Md5Digest digest;
  const bool read = ReadFilePieces(file.get(), [&digest](const char* bytes, size_t length) {
    digest.Update(bytes, length);
    return true;
  });
  return read ? digest.FinalBase64() : std::string();
}

std::string GetFileMD5Hex(const char* path) {
  const std::string base64 = GetFileMD5Base64(path);
  return Base64ToHex(base64.data(), static_cast<int>(base64.size()));
}

int64_t GetFileSize(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a FIFO must not block us
  if (fd < 0) return -1;
  struct stat status;
  // Type and size come from the open descriptor, so both describe the same file even if the path
  // is replaced meanwhile. A directory can be opened read-only too; S_ISREG turns it into -1.
  const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  ::close(fd);
  return regular ? static_cast<int64_t>(status.st_size) : -1;
}

int CopyFileContent(const std::string& source, const std::string& target) {
  if (source.empty() || target.empty()) return -1;
  FilePtr in = OpenFile(source.c_str(), "rb");
  if (!in) return -1;
  // Opened after the source because "wb" truncates: with a missing source, an existing target
  // keeps its content.
  FilePtr out = OpenFile(target.c_str(), "wb");
  if (!out) return -1;
  const bool copied = ReadFilePieces(in.get(), [&out](const char* bytes, size_t length) {
    // A short write, as on a full disk, returns false and stops the read loop at once.
    return std::fwrite(bytes, 1, length, out.get()) == length;
  });
  // Closing flushes the last buffered bytes, which can fail too.
  return copied && std::fclose(out.release()) == 0 ? 0 : -1;
}
