// One HTTP GET whose body is written to a file as it arrives, asked of the
// server every time and kept in no URL cache. Only a 200's body is the file.
// Main thread.
#pragma once

#include <QUrl>
#include <functional>
#include <string>

class QNetworkAccessManager;

class QVFileDownload {
 public:
  // (bytes received, bytes expected or -1)
  using Progress = std::function<void(int64_t received, int64_t total)>;
  // Empty on success; else the error, and nothing is left at the path.
  using Completion = std::function<void(const std::string& error)>;

  // Starts the request on manager, replacing any file at path. The request
  // belongs to manager: destroying manager drops it unanswered.
  static void start(QNetworkAccessManager& manager, const QUrl& url, const std::string& path, Progress progress,
                    Completion completion);
  // The same, then url + ".sig" to path + ".sig": the package's detached
  // signature. completion has the package's error only; a missing signature
  // is the verification's to find.
  static void startWithSignature(QNetworkAccessManager& manager, const QUrl& url, const std::string& path,
                                 Progress progress, Completion completion);
  static constexpr char kSignatureSuffix[] = ".sig";
};
