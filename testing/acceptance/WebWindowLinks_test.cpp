// test-label: acceptance
// test-timeout: 300
// Links the server's page shows in the timeline web window leave the
// application through the desktop: a click on a link to another site and on
// a mail address each reach the xdg-open first on the application's PATH,
// once, with the link as written, and the web window keeps the server's page.
#include <gtest/gtest.h>

#include "QuorvelRun.h"
#include "WebWindowSteps.h"

namespace {

TEST(WebWindowLinks, AnotherSiteAndAMailAddressReachTheDesktopsOpener) {
  qvtest::RecordingOpener opener;
  qvtest::QuorvelRun run;
  const bool started = run.Start();
  ASSERT_TRUE(started) << run.Step("login-window");
  std::string failure;
  const std::optional<QRect> web = qvtest::SignInToTimeline(run, &failure);
  ASSERT_TRUE(web) << failure << "\n" << run.Log();

  // The page's links in reading order: the attachment of the binder's card,
  // then the second card's meeting, "Open in browser", "Other site" and
  // "Mail".
  const std::string timeline = run.Step("timeline");
  const std::vector<QRect> links = qvtest::LinkSpots(QImage(QString::fromStdString(timeline)), *web);
  ASSERT_EQ(links.size(), 5u) << timeline;
  const struct {
    const char* name;
    QRect link;
    const char* opened;
  } cases[] = {
      {"other-site", links[3], "http://other.invalid/p#urlProcess"},
      {"mail", links[4], "mailto:someone@example.test"},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qvtest::ClickAt(run, c.link.center());
    expected.push_back(c.opened);
    const bool opened = run.WaitFor([&] { return opener.Calls().size() >= expected.size(); });
    const std::string picture = run.Step(c.name);
    ASSERT_TRUE(opened) << "nothing reached xdg-open: " << picture << "\n" << run.Log();
    EXPECT_EQ(opener.Calls(), expected) << picture;
  }
  // Still the server's page, its links where they were.
  const std::string after = run.Step("after");
  EXPECT_EQ(qvtest::LinkSpots(QImage(QString::fromStdString(after)), *web).size(), links.size()) << after;
  EXPECT_EQ(opener.Calls(), expected) << after;
}

}  // namespace
