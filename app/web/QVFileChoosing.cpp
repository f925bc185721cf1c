/*
 * Sizes are checked for the whole choice before a folder is zipped, so a refused choice leaves no
 * archive behind. A second pass then builds the answer in the order chosen, files as they are and
 * folders through archiveFolder. A zip that fails costs only its own folder; the other paths still
 * go through.
 */
#include "app/web/QVFileChoosing.h"

#include <QTemporaryDir>
#include <filesystem>

#include "app/text/QVLocalizedString.h"
#include "app/tools/QVFileUtility.h"
#include "app/tools/QVNameUtility.h"
#include "base/QvTracerClient.h"
#include "platform/services/ZipFileRender.h"

QVFileChoosing::Answer QVFileChoosing::answerForPaths(const std::vector<std::string>& paths, uint64_t limit,
                                                      const std::string& tempFolder) {
  for (const std::string& path : paths) {
    const bool folder = QVFileUtility::isDirectoryPath(path);
    // A negative folder size counts as 0; cast straight to unsigned it would be huge and refuse
    // the choice.
    const uint64_t size = folder ? static_cast<uint64_t>(std::max<int64_t>(0, QVFileUtility::folderSizeAtPath(path)))
                                 : QVFileUtility::fileSizeAtPath(path);
    if (size > limit) return Answer{{}, limitMessage(limit)};
  }
  Answer answer;
  for (const std::string& path : paths) {
    if (!QVFileUtility::isDirectoryPath(path)) {
      answer.paths.push_back(path);
    } else if (std::optional<std::string> zip = archiveFolder(path, tempFolder)) {
      answer.paths.push_back(*zip);
    }
  }
  return answer;
}

std::optional<std::string> QVFileChoosing::archiveFolder(const std::string& folder, const std::string& tempFolder) {
  if (tempFolder.empty()) {
    QV_LOG_ERROR("no temporary folder for the chosen folder's zip; left out");
    return std::nullopt;
  }
  // filename() of "/tmp/Reports/" is empty, so the end slashes go first and the zip is named after
  // Reports.
  std::string trimmed = folder;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const std::string name = std::filesystem::path(trimmed).filename().string();
  const std::string zip = QVNameUtility::uniqueFilePathInFolder(tempFolder, name) + ".zip";
  if (!ZipFileRender::zipFolder(folder, zip)) {
    QV_LOG_ERROR("the chosen folder could not be zipped; left out");
    return std::nullopt;
  }
  return zip;
}

std::string QVFileChoosing::privateTemporaryFolder() {
  static const QTemporaryDir folder;
  return folder.isValid() ? folder.path().toStdString() : std::string();
}

std::string QVFileChoosing::limitMessage(uint64_t limit) {
  std::string message = QVLocalizedString("You have exceeded the limit on file size, maxsize is %d MB");
  const size_t at = message.find("%d");
  // The shift divides by 1048576 and drops the rest: 100000000 gives 95.
  if (at != std::string::npos) message.replace(at, 2, std::to_string(limit >> 20));
  return message;
}
