/*
 * Builds each address as text: the server and version in front, then a fragment with the route and
 * its parameters. Since all of a route lies after the "#", a browser keeps it to itself and does
 * not send it in the HTTP request. Parameter order is fixed by the code, and the tests compare
 * whole strings.
 */
#include "app/web/QVWebRoutes.h"

#include "app/config/QVConfigureManager.h"
#include "app/text/QVStringExtension.h"

namespace {

// "<server>/<version>/#" and what follows.
std::string Route(const std::string& fragment) {
  // No slash is added after "#"; a caller that wants one starts its fragment with it.
  return QVConfigureManager::domainUrl() + "/" + QVConfigureManager::webApiVersion() + "/#" + fragment;
}

std::string Type() { return "type=" + QVConfigureManager::agentType(); }

// Keeps an argument within its place: "a/b?c" becomes "a%2Fb%3Fc" and adds neither a path segment
// nor a query.
std::string Encoded(const std::string& text) { return QVStringExtension::urlEncode(text); }

// Starts with "&", so it must follow a route that already has its "?". A negative sequence is
// still written; zero alone is dropped.
std::string Sequence(int64_t sequence) { return sequence == 0 ? std::string() : "&seq=" + std::to_string(sequence); }

}  // namespace

std::string QVWebRoutes::timeline() { return Route("/timeline?header=1&" + Type()); }

std::string QVWebRoutes::board(const std::string& binderId) {
  return Route("/timeline/" + Encoded(binderId) + "?" + Type());
}

std::string QVWebRoutes::toDo(const std::string& binderId, int64_t sequence) {
  return Route("/timeline/" + Encoded(binderId) + "?tab=tab_todo&" + Type()) + Sequence(sequence);
}

std::string QVWebRoutes::page(const std::string& binderId, int64_t sequence) {
  // The sequence is also part of the path, where 0 is kept: 7 gives "/B1/7?...&seq=7", 0 gives
  // "/B1/0?..." without "&seq=".
  return Route("/timeline/" + Encoded(binderId) + "/" + std::to_string(sequence) + "?" + Type()) +
         Sequence(sequence);
}

std::string QVWebRoutes::feed(const std::string& binderId, int64_t sequence) {
  return Route("/timeline/" + Encoded(binderId) + "?tab=tab_chat&" + Type()) + Sequence(sequence);
}

std::string QVWebRoutes::team(const std::string& teamId) {
  return Route("/api.team/" + Encoded(teamId) + "?header=1&" + Type());
}

std::string QVWebRoutes::startChat(const std::string& email) {
  return Route("/api.startChat?email=" + Encoded(email) + "&header=1&view=timeline&" + Type());
}

std::string QVWebRoutes::joinMeet(const std::string& sessionKey) {
  return Route("/api.joinMeet/" + Encoded(sessionKey) + "?header=1&" + Type());
}

std::string QVWebRoutes::startMeetWithEmail(const std::string& email) {
  return Route("/api.startMeet?email=" + Encoded(email) + "&header=1&" + Type());
}

std::string QVWebRoutes::startMeet() { return Route("/api.startMeet?header=1&" + Type()); }

// Unlike the page routes, this and leaveMeet have no slash after "#", no type and no encoding of
// the key.
std::string QVWebRoutes::endMeet(const std::string& sessionKey) { return Route("api.endMeet/" + sessionKey); }

std::string QVWebRoutes::leaveMeet(const std::string& sessionKey) { return Route("api.leaveMeet/" + sessionKey); }
