// What business objects reach of the object manager: where later answers are
// posted, through what server requests are sent, and the dispatcher that
// replays stored requests. The object manager installs itself when it is
// created and removes itself when it goes; the resource manager installs the
// uploader likewise; tests install fakes. Null while nothing is installed.
// Main thread only.
#pragma once

#include <vector>

#include "core/json/JsonValuePtr.h"

class IQVRequestDispatcher;
class IQVRequestSender;
class IQVResourceUploader;
class IQVResponsePoster;

class QVCoreServices {
 public:
  static IQVResponsePoster* Poster() { return poster_; }
  static IQVRequestSender* Sender() { return sender_; }
  static IQVRequestDispatcher* Dispatcher() { return dispatcher_; }
  static IQVResourceUploader* Uploader() { return uploader_; }
  // Posts each of the events, in order, where later answers go; drops them
  // while no poster is installed.
  static void PostAll(const std::vector<JsonValuePtr>& events);
  static void Install(IQVResponsePoster* poster, IQVRequestSender* sender) {
    poster_ = poster;
    sender_ = sender;
  }
  static void InstallDispatcher(IQVRequestDispatcher* dispatcher) { dispatcher_ = dispatcher; }
  static void InstallUploader(IQVResourceUploader* uploader) { uploader_ = uploader; }

 private:
  static inline IQVResponsePoster* poster_ = nullptr;
  static inline IQVRequestSender* sender_ = nullptr;
  static inline IQVRequestDispatcher* dispatcher_ = nullptr;
  static inline IQVResourceUploader* uploader_ = nullptr;
};
