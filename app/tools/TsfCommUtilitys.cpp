/*
 * Turns a file's path or extension into the answers the import and page code asks for: whether the
 * type is accepted, under which name a copy is cached and which icon stands for it. Type questions
 * go to QVFileUtility's sets and MIME table, digests to QVDigest, and nothing is kept between
 * calls. Both cache-name functions build a key and leave the rest to CacheName.
 */
#include "app/tools/TsfCommUtilitys.h"

#include <algorithm>

#include "app/tools/QVDigest.h"
#include "app/tools/QVFileUtility.h"

namespace {

// The path supplies only the extension, while the digest covers the key alone, so whatever must
// tell two copies apart has to be in the key.
std::string CacheName(const std::string& path, const std::string& key) {
  std::string extension = QVFileUtility::pathExtension(path);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  const std::string digest = *QVDigest::dataMD5String(key);
  return extension.empty() ? digest : digest + "." + extension;
}

}  // namespace

bool TsfCommUtilitys::isSupportFiletypeInQuorvelPageResource(const std::string& e) {
  return QVFileUtility::isPdfFileType(e) || QVFileUtility::isImageFileType(e) || QVFileUtility::isAudioFileType(e) ||
         QVFileUtility::isVideoFileType(e) || QVFileUtility::isOfficeFileType(e) ||
         QVFileUtility::isTextFileType(e) || QVFileUtility::isRtfFileType(e);
}

std::string TsfCommUtilitys::getUniqueCachedTempFilePath(const std::string& path, const std::string& revision,
                                                         const std::string& lastModifiedDate) {
  return CacheName(path, path + "_" + revision + "_" + lastModifiedDate);
}

std::string TsfCommUtilitys::getUniqueCachedTempFilePathOfSize(const std::string& path, uint64_t size) {
  return CacheName(path, path + "_" + std::to_string(size));
}

bool TsfCommUtilitys::isSameFileInLocal(const std::string& path) { return QVFileUtility::isFileExist(path); }

bool TsfCommUtilitys::removeLocalFile(const std::string& path) { return QVFileUtility::removeFilePath(path); }

std::string TsfCommUtilitys::getTypeIconByFileExtension(const std::string& extension) {
  if (QVFileUtility::isPdfFileType(extension)) return "file_pdf.png";
  const std::string mime = QVFileUtility::mimeTypeForExtension(extension);
  // The first match wins, and each word is searched for anywhere in the MIME type, so
  // application/msword finds msword.
  static constexpr std::pair<const char*, const char*> kByMime[] = {
      {"video", "file_video.png"},      {"audio", "file_audio.png"}, {"image/", "file_image.png"},
      {"text", "file_text.png"},        {"zip", "file_zip.png"},     {"powerpoint", "file_ppoint.png"},
      {"msword", "file_word.png"},      {"excel", "file_excel.png"},
  };
  for (const auto& [part, icon] : kByMime) {
    if (mime.find(part) != std::string::npos) return icon;
  }
  // Text files with a MIME type that holds none of these words still get the text icon.
  return QVFileUtility::isTextFileType(extension) ? "file_text.png" : "file.png";
}
