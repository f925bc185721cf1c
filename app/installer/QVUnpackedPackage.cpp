/*
 * Writes the archive into a fresh folder, unzips it into a subfolder and accepts the result only
 * if it has the expected shape. folder_ owns all of it on disk, while bundle_ is set only on
 * success, so an empty bundle_ means nothing usable is held.
 */
#include "app/installer/QVUnpackedPackage.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "app/installer/QVInstallFiles.h"
#include "base/QvTracerClient.h"
#include "platform/services/ZipFileRender.h"

namespace fs = std::filesystem;

bool QVUnpackedPackage::unpack(const std::string& workingFolder, const std::string& bytes,
                               const std::string& topName) {
  remove();
  if (!QVInstallFiles::isSingleComponent(topName)) {
    QV_LOG_ERROR("refused application name [%s]", topName.c_str());
    return false;
  }
  std::string folder = workingFolder + "/unpack-XXXXXX";
  // mkdtemp replaces the X's in place, so folder then holds the real name.
  if (!mkdtemp(folder.data())) {
    QV_LOG_ERROR("can't make an unpack folder in [%s]", workingFolder.c_str());
    return false;
  }
  // Recorded before anything is written, so that remove() cleans up after every later failure.
  folder_ = folder;
  const std::string archive = folder + "/package.zip";
  const std::string content = folder + "/content";
  bool ok = false;
  {
    // The inner block closes the archive before it is unzipped.
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    ok = static_cast<bool>(out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) &&
         static_cast<bool>(out.flush());
  }
  std::error_code error;
  ok = ok && fs::create_directory(content, error) && ZipFileRender::unzipFile(archive, content);
  if (!ok) QV_LOG_ERROR("Unzip file failed! file [%s] to folder:[%s]", archive.c_str(), content.c_str());
  QVInstallFiles::removeFileAtPath(archive);
  size_t entries = 0;
  for (auto it = fs::directory_iterator(content, error); ok && !error && it != fs::end(it); it.increment(error)) {
    ++entries;
  }
  const fs::path bundle = fs::path(content) / topName;
  // symlink_status does not follow links, so a link named topName is refused even if it leads to a
  // folder. A second entry beside topName makes entries 2 and is refused too.
  if (ok && (error || entries != 1 || !fs::is_directory(fs::symlink_status(bundle, error)))) {
    QV_LOG_ERROR("the package holds no sole folder [%s]", topName.c_str());
    ok = false;
  }
  if (!ok) {
    remove();
    return false;
  }
  bundle_ = bundle.string();
  return true;
}

void QVUnpackedPackage::remove() {
  if (!folder_.empty()) QVInstallFiles::removeFileAtPath(folder_);
  folder_.clear();
  bundle_.clear();
}
