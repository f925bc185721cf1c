// The names of a screen recording's files: the movie in the user's Documents
// folder, named for the local time it was asked ("recording 2026-12-28
// 16.05.09.mov", whatever is there already), and its picture, thumbnail,
// upload body and still in the temporary folder, each under a name free at
// the call. The recorder names its movies itself; these are for callers that
// want the same names. Main thread.
#pragma once

#include <string>

class QVRecordingPaths {
 public:
  static std::string recordingMoviePath();
  static std::string recordingImagePath();
  static std::string recordingThumbnailPath();
  static std::string recordingMultipartPath();
  static std::string recordingPngPath();
};
