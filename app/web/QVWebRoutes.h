// The page addresses of the server's web application: timeline, binder,
// to-do, page, feed, team, chat and meeting routes, built afresh from the
// configured server for each call. Identifiers and e-mail addresses are
// percent-encoded; an empty argument still gives its route (the page handles
// it).
#pragma once

#include <cstdint>
#include <string>

class QVWebRoutes {
 public:
  static std::string timeline();
  static std::string board(const std::string& binderId);
  // A sequence of 0 adds no "&seq=".
  static std::string toDo(const std::string& binderId, int64_t sequence);
  static std::string page(const std::string& binderId, int64_t sequence);
  static std::string feed(const std::string& binderId, int64_t sequence);
  static std::string team(const std::string& teamId);
  static std::string startChat(const std::string& email);
  static std::string joinMeet(const std::string& sessionKey);
  static std::string startMeetWithEmail(const std::string& email);
  static std::string startMeet();
  // The close question's answers; the session key as the page reported it.
  static std::string endMeet(const std::string& sessionKey);
  static std::string leaveMeet(const std::string& sessionKey);
};
