/*
 * Builds the paths for a screen recording's files: the movie's name comes from the clock, while
 * the other four share one helper that asks for an unused name in the temporary folder.
 */
#include "app/config/QVRecordingPaths.h"

#include <QDateTime>
#include <QDir>

#include "app/config/QVAppPaths.h"
#include "app/tools/QVNameUtility.h"

namespace {

std::string FreeInTemporaryFolder(const std::string& name) {
  return QVNameUtility::uniqueFilePathInFolder(QDir::tempPath().toStdString(), name);
}

}  // namespace

std::string QVRecordingPaths::recordingMoviePath() {
  // Seconds are the finest part of the name, so two calls within the same second give the same
  // path.
  const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
  return QVAppPaths::documentsPath() + "/recording " + now.toStdString() + ".mov";
}

std::string QVRecordingPaths::recordingImagePath() { return FreeInTemporaryFolder("recording.jpg"); }
std::string QVRecordingPaths::recordingThumbnailPath() { return FreeInTemporaryFolder("recordingThumbnail.jpg"); }
std::string QVRecordingPaths::recordingMultipartPath() { return FreeInTemporaryFolder("recording.multipart"); }
std::string QVRecordingPaths::recordingPngPath() { return FreeInTemporaryFolder("recording.png"); }
