/*
 * Maps a key and a bucket to one file beneath a root folder and reads that file back whole. Folder
 * levels cut from the start of the key spread the files over many folders. The other methods
 * probe, list, link or copy, rename and remove files by plain path. Boost filesystem reports many
 * errors by throwing, so the methods that work on the disk through it catch its exceptions and
 * answer with false or a result code.
 */
#include "core/cache/CCacheDiskUtil.h"

#include <boost/filesystem/operations.hpp>
#include <exception>
#include <filesystem>
#include <limits>

#include "base/QvTracerClient.h"
#include "core/util/FileUtil.h"

namespace fs = boost::filesystem;

namespace {

// Follows links, so a link without its target counts as absent. With the error code nothing is
// thrown, and a path that cannot be examined counts as absent too.
bool Exists(const std::string& path) {
  boost::system::error_code ec;
  return fs::exists(path, ec);
}

// Also true for a link whose target is missing, which still blocks a new link.
bool EntryExists(const std::string& path) {
  boost::system::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// The status follows links: a link to a folder is left out, while one whose target is missing is
// listed. The iterators throw on a failed step, which GetFiles catches.
template <typename Walk>
void WalkFolder(const fs::path& folder, std::list<fs::path>& files) {
  for (Walk it(folder), end; it != end; ++it) {
    if (!fs::is_directory(it->status())) files.push_back(it->path());
  }
}

}  // namespace

bool CCacheDiskUtil::LoadDiskCache(const std::string& key, const std::string& bucket,
                                   std::string& data) const {
  const std::string object_path = MakeObjectPath(m_root, key, bucket, false);
  if (object_path.empty()) {
    QV_LOG_ERROR("CCacheDiskUtil::LoadDiskCache, invalid key or bucket");
    return false;
  }
  try {
    FilePtr file = OpenFile(object_path.c_str(), "rb");
    if (!file) {
      QV_LOG_ERROR("CCacheDiskUtil::LoadDiskCache, not found, objectPath=%s", object_path.c_str());
      return false;
    }
    std::string bytes;
    const bool read = ReadFilePieces(file.get(), [&bytes](const char* piece, size_t length) {
      bytes.append(piece, length);
      return true;
    });
    if (!read) {
      QV_LOG_ERROR("CCacheDiskUtil::LoadDiskCache, read failed, objectPath=%s", object_path.c_str());
      return false;
    }
    // Assigned only after a complete read, so a failure leaves the caller's data as it was.
    data = std::move(bytes);
    return true;
  } catch (const std::exception& e) {
    QV_LOG_ERROR("CCacheDiskUtil::LoadDiskCache, storage key=%s,bucket=%s,exception=%s", key.c_str(),
                 bucket.c_str(), e.what());
    return false;
  }
}

// A NUL would end the path early in C file calls. Two dots are refused anywhere in the name, so
// "a..b" fails as well.
bool CCacheDiskUtil::IsSafePathComponent(const std::string& name) {
  return !name.empty() && name != "." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos && name.find("..") == std::string::npos;
}

std::string CCacheDiskUtil::MakeObjectPath(const std::string& root, const std::string& key,
                                           const std::string& bucket, bool tmp) {
  // A safe key also makes safe folder levels: its two-character pieces hold
  // no "/" and none of them is "..".
  if (!IsSafePathComponent(key) || !IsSafePathComponent(bucket)) return std::string();
  // At most three levels come from the first six characters: key "abcdefgh" in bucket "b" gives
  // root/b/ab/cd/ef/abcdefgh. A shorter key gives fewer, and an odd last character is a level of
  // its own: "abc" gives ab/c/abc.
  fs::path path = fs::path(root) / bucket;
  for (std::string rest = key.substr(0, 6); !rest.empty(); rest.erase(0, 2)) {
    path /= rest.substr(0, 2);
    if (rest.size() < 3) break;
  }
  // The temporary name lies in the same folder as the final one, so a rename between them stays on
  // one volume.
  return (path / (tmp ? key + ".tmp" : key)).string();
}

std::string CCacheDiskUtil::MakeRelativeObjectPath(const std::string& key) {
  std::string path;
  const std::string head = key.substr(0, 6);
  // Only full pairs make a level here: "abcdefgh" gives "ab/cd/ef/abcdefgh", and "abc" gives
  // "ab/abc". The key is not checked.
  for (size_t i = 0; i + 2 <= head.size(); i += 2) path += head.substr(i, 2) + "/";
  return path + key;
}

uint64_t CCacheDiskUtil::GetFileLength(const std::string& path) {
  if (path.empty()) {
    QV_LOG_ERROR("empty file path");
    return 0;
  }
  const int64_t size = GetFileSize(path);
  // A negative size becomes the largest 64-bit value, which keeps it apart from the 0 of an empty
  // file or an empty path.
  return size < 0 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(size);
}

bool CCacheDiskUtil::SafeFileExists(const std::string& path) {
  if (path.empty()) {
    QV_LOG_ERROR("empty file path");
    return false;
  }
  return SafeFileExists(fs::path(path));
}

bool CCacheDiskUtil::SafeFileExists(const fs::path& path) {
  try {
    boost::system::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec) {
      QV_LOG_WARN("read file failed or file not exists, path: [%s], reason: [%s]", path.string().c_str(),
                  ec.message().c_str());
    }
    // The type decides, not the error code, which only leads to the log line. Folders count as
    // existing too.
    return status.type() != fs::status_error && status.type() != fs::file_not_found;
  } catch (const fs::filesystem_error& e) {
    QV_LOG_WARN("use boost file system error exception: %s", e.what());
    return false;
  }
}

// Appends to the list without clearing it. When a walk breaks off with an exception, the answer is
// false but the files found so far stay in the list.
bool CCacheDiskUtil::GetFiles(const std::string& folder, std::list<fs::path>& files, bool recursive) {
  try {
    boost::system::error_code ec;
    const fs::file_status status = fs::status(folder, ec);
    if (status.type() == fs::status_error || status.type() == fs::file_not_found) {
      QV_LOG_WARN("directory [%s] dosen't exist", folder.c_str());
      return false;
    }
    if (status.type() != fs::directory_file) {
      QV_LOG_WARN("file [%s] is not a directory", folder.c_str());
      return false;
    }
    if (recursive) {
      WalkFolder<fs::recursive_directory_iterator>(folder, files);
    } else {
      WalkFolder<fs::directory_iterator>(folder, files);
    }
    return true;
  } catch (const fs::filesystem_error& e) {
    QV_LOG_WARN("use boost file system error exception: %s", e.what());
    return false;
  }
}

int CCacheDiskUtil::CopyFile(const std::string& from, const std::string& to) {
  try {
    if (!Exists(from)) {
      QV_LOG_ERROR("CCacheDiskUtil::CopyFile, cannot find from path, path=%s", from.c_str());
      return kFailed;
    }
    // Must come before the removal below, which would otherwise delete the source itself.
    if (from == to) {
      QV_LOG_INFO("CCacheDiskUtil::CopyFile, write to the same path, path=%s", from.c_str());
      return kSuccess;
    }
    if (EntryExists(to)) {
      QV_LOG_INFO("CCacheDiskUtil::CopyFile, trying to remove existing destination, path=%s", to.c_str());
      // Neither a hard link nor copy_file without options replaces an existing entry, so the old
      // one has to go first.
      fs::remove(to);
    }
    const fs::path parent = fs::path(to).parent_path();
    // A bare file name has an empty parent, and there is no folder to create for it.
    if (!parent.empty()) fs::create_directories(parent);
    try {
      // After a link both names share the same bytes: writing into one file in place changes the
      // other, while removing one name leaves the other intact. A failed link is no failure yet;
      // only an exception from the copy reaches the outer handlers.
      fs::create_hard_link(from, to);
    } catch (const std::exception& e) {
      QV_LOG_ERROR("CCacheDiskUtil::CopyFile, failed to create link, from path=%s, to path=%s, exception=%s",
                   from.c_str(), to.c_str(), e.what());
      // Boost's copy fails across volumes on current kernels (it does not fall
      // back when copy_file_range refuses) and leaves an empty file behind.
      std::filesystem::copy_file(from, to);
    }
    return kSuccess;
  } catch (const std::exception& e) {
    QV_LOG_ERROR("CCacheDiskUtil::CopyFile, error=%s", e.what());
    return kFailed;
  } catch (...) {
    QV_LOG_ERROR("CCacheDiskUtil::CopyFile, error");
    return kOtherFailure;
  }
}

int CCacheDiskUtil::ReplaceFile(const std::string& from, const std::string& to) {
  try {
    if (!Exists(from)) {
      QV_LOG_ERROR("CCacheDiskUtil::ReplaceFile, cannot find from path, path=%s", from.c_str());
      return kFailed;
    }
    if (from == to) {
      QV_LOG_INFO("CCacheDiskUtil::ReplaceFile, write to the same path, path=%s", from.c_str());
      return kSuccess;
    }
    // Takes the place of an existing destination file, and the source name is gone afterwards.
    // Unlike CopyFile it makes no parent folders and does not fall back to copying, so a move to
    // another volume ends in kFailed.
    fs::rename(from, to);
    QV_LOG_INFO("CCacheDiskUtil::ReplaceFile success, to path=%s", to.c_str());
    return kSuccess;
  } catch (const std::exception& e) {
    QV_LOG_ERROR("CCacheDiskUtil::ReplaceFile, error=%s", e.what());
    return kFailed;
  } catch (...) {
    return kOtherFailure;
  }
}

// A path that is already absent answers kFailed, not success.
int CCacheDiskUtil::RemoveFile(const std::string& path) {
  try {
    if (!Exists(path)) {
      QV_LOG_WARN("CCacheDiskUtil::RemoveFile, cannot find from path, path=%s", path.c_str());
      return kFailed;
    }
    QV_LOG_INFO("CCacheDiskUtil::RemoveFile, trying to remove existing destination, path=%s", path.c_str());
    // Removes a file or an empty folder; a folder with entries throws and ends in kFailed.
    fs::remove(path);
    return kSuccess;
  } catch (const std::exception& e) {
    QV_LOG_ERROR("CCacheDiskUtil::RemoveFile, error=%s", e.what());
    return kFailed;
  } catch (...) {
    return kOtherFailure;
  }
}
