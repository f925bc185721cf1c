// Every route of the web windows against the configured server, and the URL
// form that log lines show.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "app/web/QVWebPolicy.h"
#include "app/web/QVWebRoutes.h"
#include "testing/ScopedEnvironment.h"

namespace {

// Ends at "#" without a slash, because the two close answers have none; the other expected values
// bring their own.
constexpr char kServer[] = "https://srv.test:8080/latest/#";

// Sets the server before each test body runs. The routes read the configuration when called, so
// the address in kServer has to agree with the domain set here, with https in front and the
// version "latest" behind.
class WebRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override { environment_.Set("QV_SERVER_DOMAIN", "srv.test:8080"); }
  qvtest::ScopedEnvironment environment_;
};

// Each case holds a function, so a route is built when the loop reaches it. Whole addresses are
// compared: a reordered parameter fails just as a missing one does. Pairs with sequence 0 and
// another number show "&seq=" dropping out, while the page route keeps its 0 in the path.
TEST_F(WebRoutesTest, EveryRoute) {
  const struct {
    const char* name;
    std::function<std::string()> route;
    std::string expected;
  } cases[] = {
      {"timeline", [] { return QVWebRoutes::timeline(); }, "/timeline?header=1&type=agent"},
      {"binder", [] { return QVWebRoutes::board("B1"); }, "/timeline/B1?type=agent"},
      {"binder encoded", [] { return QVWebRoutes::board("a/b?c"); }, "/timeline/a%2Fb%3Fc?type=agent"},
      {"to-do 3", [] { return QVWebRoutes::toDo("B1", 3); }, "/timeline/B1?tab=tab_todo&type=agent&seq=3"},
      {"to-do 0", [] { return QVWebRoutes::toDo("B1", 0); }, "/timeline/B1?tab=tab_todo&type=agent"},
      {"page 7", [] { return QVWebRoutes::page("B1", 7); }, "/timeline/B1/7?type=agent&seq=7"},
      {"page 0", [] { return QVWebRoutes::page("B1", 0); }, "/timeline/B1/0?type=agent"},
      {"feed 9", [] { return QVWebRoutes::feed("B1", 9); }, "/timeline/B1?tab=tab_chat&type=agent&seq=9"},
      {"feed 0", [] { return QVWebRoutes::feed("B1", 0); }, "/timeline/B1?tab=tab_chat&type=agent"},
      {"team", [] { return QVWebRoutes::team("T 1"); }, "/api.team/T%201?header=1&type=agent"},
      {"chat", [] { return QVWebRoutes::startChat("a+b@x.test"); },
       "/api.startChat?email=a%2Bb%40x.test&header=1&view=timeline&type=agent"},
      {"join", [] { return QVWebRoutes::joinMeet("K&1"); }, "/api.joinMeet/K%261?header=1&type=agent"},
      {"start with", [] { return QVWebRoutes::startMeetWithEmail("a@x.test"); },
       "/api.startMeet?email=a%40x.test&header=1&type=agent"},
      {"start", [] { return QVWebRoutes::startMeet(); }, "/api.startMeet?header=1&type=agent"},
      // The close answers: no "/" after "#", no type, the key as reported.
      {"end", [] { return QVWebRoutes::endMeet("K 1"); }, "api.endMeet/K 1"},
      {"leave", [] { return QVWebRoutes::leaveMeet("K1"); }, "api.leaveMeet/K1"},
      // Empty arguments still give their route.
      {"empty binder", [] { return QVWebRoutes::board(""); }, "/timeline/?type=agent"},
      {"empty chat", [] { return QVWebRoutes::startChat(""); }, "/api.startChat?email=&header=1&view=timeline&type=agent"},
  };
  // The expected part is a std::string so that it can be appended to the character array kServer;
  // the name tells which case failed.
  for (const auto& c : cases) EXPECT_EQ(c.route(), kServer + c.expected) << c.name;
}

// The cases cover a query inside the fragment, one on each side of "#", one with no fragment, and
// an address with nothing to cut. In the second, "?token=t" and "?type=agent" both go while the
// route between them stays readable. These URLs need no configured server, since the function just
// cuts text.
TEST_F(WebRoutesTest, LogLinesShowNoQuery) {
  const struct {
    const char* url;
    const char* logged;
  } cases[] = {
      {"http://s/latest/#/api.startChat?email=a%40x.test&header=1", "http://s/latest/#/api.startChat"},
      {"http://s/d?token=t#/timeline/B1?type=agent", "http://s/d#/timeline/B1"},
      {"http://s/p?c_user=1&token=t", "http://s/p"},
      {"http://s/latest/#api.endMeet/K", "http://s/latest/#api.endMeet/K"},
  };
  for (const auto& c : cases) EXPECT_EQ(QVWebPolicy::loggableUrl(c.url), c.logged) << c.url;
}

}  // namespace
