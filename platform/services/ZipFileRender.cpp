#include "platform/services/ZipFileRender.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "base/QvTracerClient.h"

namespace fs = std::filesystem;

namespace {

// The entry's type bits, for archives made on Unix (the upper half of the
// external attributes).
bool IsLink(const unz_file_info64& info) {
  const unsigned madeBy = info.version >> 8;
  return madeBy == 3 && S_ISLNK(info.external_fa >> 16);
}

// The permission bits an archive made on Unix gives a file (an unpacked
// program stays runnable), never more than owner-writable and never set-id;
// none from other systems.
std::optional<fs::perms> UnixPermissions(const unz_file_info64& info) {
  const unsigned madeBy = info.version >> 8;
  const unsigned mode = (info.external_fa >> 16) & 0755;
  if (madeBy != 3 || mode == 0) return std::nullopt;
  return static_cast<fs::perms>(mode);
}

bool UnpackCurrent(unzFile zip, const std::string& name, const unz_file_info64& info, const fs::path& folder) {
  if (!ZipFileRender::isSafeEntryName(name) || IsLink(info)) {
    QV_LOG_ERROR("refused zip entry [%s]", name.c_str());
    return false;
  }
  const fs::path target = folder / name;
  std::error_code error;
  if (name.back() == '/') {
    fs::create_directories(target, error);
    return !error;
  }
  fs::create_directories(target.parent_path(), error);
  if (unzOpenCurrentFile(zip) != UNZ_OK) return false;
  // Written beside the target and renamed, so a cut entry leaves no part file.
  const fs::path partial = target.string() + ".part";
  bool ok = true;
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    std::vector<char> buffer(65536);
    for (int n; (n = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()))) != 0;) {
      if (n < 0) {
        ok = false;
        break;
      }
      out.write(buffer.data(), n);
    }
    ok = ok && static_cast<bool>(out.flush());
  }
  // Closing checks the entry's CRC once it was read to its end.
  ok = unzCloseCurrentFile(zip) == UNZ_OK && ok;
  if (ok && UnixPermissions(info)) fs::permissions(partial, *UnixPermissions(info), error);
  if (ok && !error) fs::rename(partial, target, error);
  if (!ok || error) fs::remove(partial, error);
  return ok;
}

// buffer: the read buffer, shared by all entries of one archive.
bool PackEntry(zipFile zip, const fs::directory_entry& entry, const std::string& name, std::vector<char>& buffer) {
  zip_fileinfo info{};
  const bool folder = entry.is_directory();
  if (zipOpenNewFileInZip64(zip, (folder ? name + "/" : name).c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                            folder ? 0 : Z_DEFLATED, Z_DEFAULT_COMPRESSION, 1) != ZIP_OK) {
    return false;
  }
  bool ok = true;
  if (!folder) {
    std::ifstream in(entry.path(), std::ios::binary);
    while (ok && in) {
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      const auto got = static_cast<unsigned>(in.gcount());
      if (got > 0) ok = zipWriteInFileInZip(zip, buffer.data(), got) == ZIP_OK;
    }
    ok = ok && in.eof();
  }
  return zipCloseFileInZip(zip) == ZIP_OK && ok;
}

}  // namespace

bool ZipFileRender::zipFolder(const std::string& folder, const std::string& archive) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) return false;
  const std::string partial = archive + ".part";
  // Made empty and 0600 here: the archiver's own open would make it as the
  // umask allows, and keeps the mode of the file it truncates.
  ::unlink(partial.c_str());
  const int made = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (made < 0 || ::close(made) != 0) return false;
  zipFile zip = zipOpen64(partial.c_str(), APPEND_STATUS_CREATE);
  if (!zip) {
    ::unlink(partial.c_str());
    return false;
  }
  bool ok = true;
  std::vector<char> buffer(1 << 16);
  for (auto it = fs::recursive_directory_iterator(folder, error); ok && !error && it != fs::end(it);
       it.increment(error)) {
    if (it->is_symlink() || !(it->is_directory() || it->is_regular_file())) continue;
    ok = PackEntry(zip, *it, fs::relative(it->path(), folder).generic_string(), buffer);
  }
  ok = zipClose(zip, nullptr) == ZIP_OK && ok && !error;
  if (ok) fs::rename(partial, archive, error);
  if (!ok || error) {
    fs::remove(partial, error);
    QV_LOG_ERROR("could not pack [%s]", folder.c_str());
    return false;
  }
  return true;
}

bool ZipFileRender::isSafeEntryName(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos || name.find('\\') != std::string::npos) {
    return false;
  }
  for (const fs::path& part : fs::path(name)) {
    if (part == "..") return false;
  }
  return true;
}

bool ZipFileRender::unzipFile(const std::string& archive, const std::string& folder) {
  unzFile zip = unzOpen64(archive.c_str());
  if (!zip) {
    QV_LOG_ERROR("could not open the archive [%s]", archive.c_str());
    return false;
  }
  bool ok = true;
  int status = unzGoToFirstFile(zip);
  for (; status == UNZ_OK; status = unzGoToNextFile(zip)) {
    unz_file_info64 info;
    char name[4096];
    if (unzGetCurrentFileInfo64(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK) {
      ok = false;
      break;
    }
    if (!UnpackCurrent(zip, name, info, folder)) {
      QV_LOG_ERROR("failed to unpack [%s] of [%s]", name, archive.c_str());
      ok = false;
    }
  }
  if (status != UNZ_END_OF_LIST_OF_FILE) ok = false;
  unzClose(zip);
  return ok;
}
