/*
 * Builds paths for recordings and finds names not yet taken. The temporary files go through
 * uniqueFilePathInFolder, while the movie's name comes from the clock without a look at the
 * folder. Nothing is created or reserved here: until the caller writes the file, a repeated call
 * can give the same path.
 */
#include "QVNameUtility.h"

#include <ctime>

#include "QVFileUtility.h"
#include "shell/QVAppPaths.h"

std::string QVNameUtility::uniqueFilePathInFolder(const std::string& folder, const std::string& name) {
  const std::string first = QVFileUtility::appendingPathComponent(folder, name);
  // A symbolic link counts as taken, whatever the existence test says of it.
  if (!QVFileUtility::isFileExist(first) && !QVFileUtility::isSymbolicLinkPath(first)) return first;
  const std::string extension = QVFileUtility::pathExtension(name);
  const std::string base = QVFileUtility::deletingPathExtension(name);
  // With a.jpg and a (1).jpg taken, the result is a (2).jpg; a name without an extension gets no
  // dot.
  for (int n = 1;; ++n) {
    std::string numbered = base + " (" + std::to_string(n) + ")";
    if (!extension.empty()) numbered += "." + extension;
    const std::string candidate = QVFileUtility::appendingPathComponent(folder, numbered);
    if (!QVFileUtility::isFileExist(candidate) && !QVFileUtility::isSymbolicLinkPath(candidate)) return candidate;
  }
}

std::string QVNameUtility::recordingMoviePath() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof(stamp), "%Y-%m-%d %H.%M.%S", &local);
  return QVAppPaths::documentsPath() + "/recording " + stamp + ".mov";
}

std::string QVNameUtility::recordingImagePath() {
  return uniqueFilePathInFolder(QVAppPaths::tmpFolderPath(), "recording.jpg");
}
std::string QVNameUtility::recordingThumbnailPath() {
  return uniqueFilePathInFolder(QVAppPaths::tmpFolderPath(), "recordingThumbnail.jpg");
}
std::string QVNameUtility::recordingMultipartPath() {
  return uniqueFilePathInFolder(QVAppPaths::tmpFolderPath(), "recording.multipart");
}
std::string QVNameUtility::recordingPngPath() {
  return uniqueFilePathInFolder(QVAppPaths::tmpFolderPath(), "recording.png");
}
