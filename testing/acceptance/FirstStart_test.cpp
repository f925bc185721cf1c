// test-label: acceptance
// test-timeout: 300
// A user's first start of the installed application: the login window; the
// fixture's e-mail and password typed, Return; the server receives one
// password login and the user is online; the first sign-in's agent window is
// closed with its Done button; the timeline's web window loads the server's
// page. The client runs with its heap on huge pages; the web engine's
// processes it started have the environment the client was started with.
#include <gtest/gtest.h>
#include <json/reader.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "testing/QvTracerTesting.h"
#include "testing/acceptance/QuorvelRun.h"
#include "testing/acceptance/WebWindowSteps.h"

namespace {

// The route page's requests the server served so far.
Json::Value PageRequests(const qvtest::QvTestServer& server) {
  std::string body;
  server.Control("GET", "/pages", {}, &body);
  Json::Value pages;
  Json::Reader().parse(body, pages);
  return pages["requests"];
}

// Whether a part of the process's heap may lie on huge pages ("THPeligible"
// 1 in its smaps; glibc advises the parts it adds).
bool HeapOnHugePages(int pid) {
  std::istringstream smaps(qvtest::ReadFile("/proc/" + std::to_string(pid) + "/smaps"));
  bool heap = false;
  for (std::string line; std::getline(smaps, line);) {
    // A mapping's first line starts with its address range.
    if (line.find('-') < line.find(' ') && line.find(':') > line.find(' ')) heap = line.ends_with("[heap]");
    if (heap && line.starts_with("THPeligible:") && line.ends_with(" 1")) return true;
  }
  return false;
}

// The environments the process's children were started with, one text each.
std::vector<std::string> ChildEnvironments(int pid) {
  std::vector<std::string> environments;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    if (entry.path().filename().string().find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = qvtest::ReadFile(entry.path().string() + "/stat");
    // pid (name) state ppid ...: the name may hold spaces, its bracket ends it.
    const size_t name = stat.rfind(')');
    if (name == std::string::npos) continue;
    std::istringstream fields(stat.substr(name + 1));
    std::string state;
    int parent = 0;
    fields >> state >> parent;
    if (parent == pid) environments.push_back(qvtest::ReadFile(entry.path().string() + "/environ"));
  }
  return environments;
}

TEST(FirstStart, SignsInClosesTheAgentWindowAndShowsTheTimeline) {
  qvtest::QuorvelRun run;
  qvtest::AccessibleTexts texts(run);
  ASSERT_TRUE(run.Start()) << run.Failure("login-window");
  run.Step("login-window");
  std::string failure;
  const std::optional<QRect> web = qvtest::SignInToTimeline(run, texts, &failure);
  ASSERT_TRUE(web) << failure << "\n" << run.Log();
  const std::string picture = run.Step("timeline");
  const Json::Value pages = PageRequests(run.server());
  ASSERT_FALSE(pages.empty()) << "no page requested: " << picture;
  EXPECT_EQ(pages[0].asString(), "/latest/") << picture;
  EXPECT_EQ(run.Arrived("USER_REQUEST_LOGIN"), 1) << picture;

  // The kernel marks its mode in brackets ("always [madvise] never"); without
  // the file it has no huge pages.
  const std::string thp = qvtest::ReadFile("/sys/kernel/mm/transparent_hugepage/enabled");
  if (thp.find('[') != std::string::npos && thp.find("[never]") == std::string::npos) {
    EXPECT_TRUE(HeapOnHugePages(run.Pid())) << qvtest::ReadFile("/proc/" + std::to_string(run.Pid()) + "/smaps");
  }
  const std::vector<std::string> children = ChildEnvironments(run.Pid());
  EXPECT_FALSE(children.empty()) << "the web engine started no process";
  for (const std::string& environment : children) {
    EXPECT_EQ(environment.find("glibc.malloc.hugetlb"), std::string::npos);
    EXPECT_EQ(environment.find("QV_HEAP_RESTARTED"), std::string::npos);
  }
}

}  // namespace
