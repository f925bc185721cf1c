// test-label: acceptance
// test-timeout: 300
// Links the server's page shows in the timeline web window leave the
// application through the desktop: a click on a link to another site and on
// a mail address each reach the xdg-open first on the application's PATH,
// once, with the link as written, and the web window keeps the server's page;
// "Open in browser", a page of the server's, reaches it with the signed-in
// user's id and a token the server gave out.
#include <gtest/gtest.h>
#include <json/reader.h>

#include <regex>

#include "testing/acceptance/QuorvelRun.h"
#include "testing/acceptance/WebWindowSteps.h"

namespace {

TEST(WebWindowLinks, AnotherSiteAndAMailAddressReachTheDesktopsOpener) {
  qvtest::RecordingOpener opener;
  qvtest::QuorvelRun run;
  qvtest::AccessibleTexts texts(run);
  std::string failure;
  const std::optional<qvtest::Timeline> timeline = qvtest::OpenTimeline(run, texts, &failure);
  ASSERT_TRUE(timeline) << failure << "\n" << run.Log();
  const std::vector<QRect>& links = timeline->links;
  const struct {
    const char* name;
    QRect link;
    const char* opened;
  } cases[] = {
      {"other-site", links[qvtest::kOtherSite], "http://other.invalid/p#urlProcess"},
      {"mail", links[qvtest::kMail], "mailto:someone@example.test"},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qvtest::ClickAt(run, c.link.center());
    expected.push_back(c.opened);
    const bool opened = run.WaitFor([&] { return opener.Calls().size() >= expected.size(); });
    // The desktop's opener takes the link: the web window stays as it was.
    const std::string picture = run.StepOfSameScreen(c.name);
    ASSERT_TRUE(opened) << "nothing reached xdg-open: " << picture << "\n" << run.Log();
    EXPECT_EQ(opener.Calls(), expected) << picture;
  }
  // The server's own page: with the user's credentials.
  qvtest::ClickAt(run, links[qvtest::kOpenInBrowser].center());
  const bool opened = run.WaitFor([&] { return opener.Calls().size() > expected.size(); });
  const std::string picture = run.StepOfSameScreen("open-in-browser");
  ASSERT_TRUE(opened) << "nothing reached xdg-open: " << picture << "\n" << run.Log();
  const std::string call = opener.Calls().back();
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(call, parts,
                               std::regex(R"(http://127\.0\.0\.1:[0-9]+/latest/p#urlProcess&c_user=([^&]+)&token=(.*))")))
      << call;
  EXPECT_EQ(parts[1].str(), "U0000000000000000000001");
  std::string body;
  run.server().Control("GET", "/credentials", {}, &body);
  Json::Value credentials;
  Json::Reader().parse(body, credentials);
  bool known = false;
  for (const Json::Value& token : credentials["tokens"]) known = known || token.asString() == parts[2].str();
  EXPECT_TRUE(!parts[2].str().empty() && known) << "the link's token is none the server gave out: " << call;
  expected.push_back(call);
  // Still the server's page, its links where they were.
  const std::string after = run.StepOfSameScreen("after");
  EXPECT_EQ(qvtest::LinkSpots(QImage(QString::fromStdString(after)), timeline->window).size(), links.size()) << after;
  EXPECT_EQ(opener.Calls(), expected) << after;
}

}  // namespace
