// What business objects reach of the object manager: where later answers are
// posted and through what server requests are sent. The object manager
// installs itself when it is created and removes itself when it goes; tests
// install fakes. Null while nothing is installed. Main thread only.
#pragma once

class IQVRequestSender;
class IQVResponsePoster;

class QVCoreServices {
 public:
  static IQVResponsePoster* Poster() { return poster_; }
  static IQVRequestSender* Sender() { return sender_; }
  static void Install(IQVResponsePoster* poster, IQVRequestSender* sender) {
    poster_ = poster;
    sender_ = sender;
  }

 private:
  static inline IQVResponsePoster* poster_ = nullptr;
  static inline IQVRequestSender* sender_ = nullptr;
};
