// test-label: acceptance
// test-timeout: 300
// What a session leaves on disk: after a sign-in through the login window,
// the timeline's web page and the quit, no file under the private home holds
// the password; no file holds a token or a session id the server gave out,
// except the core's cache files that restore the session, which are the
// user's alone (0600, in 0700 folders up to the cache's root).
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <filesystem>

#include "testing/QvTracerTesting.h"
#include "testing/acceptance/QuorvelRun.h"

namespace {

namespace fs = std::filesystem;

// The tokens and session ids the server gave out.
std::vector<std::string> Credentials(const qvtest::QvTestServer& server) {
  std::string body;
  server.Control("GET", "/credentials", {}, &body);
  Json::Value given;
  Json::Reader().parse(body, given);
  std::vector<std::string> secrets;
  for (const char* kind : {"tokens", "sessions"}) {
    for (const Json::Value& secret : given[kind]) secrets.push_back(secret.asString());
  }
  return secrets;
}

int Mode(const fs::path& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? static_cast<int>(status.st_mode & 0777) : -1;
}

TEST(SecretsOnDisk, OnlyTheCoresPrivateCacheHoldsTokens) {
  const std::string password = "lovelace-1815";
  qvtest::QuorvelRun run;
  ASSERT_TRUE(run.Start()) << run.Failure("login-window");
  ASSERT_TRUE(run.SignIn("ada@example.test", password)) << "not online: " << run.Failure("typed");
  const auto web =
      run.WaitForWindow("Quorvel", [](const auto& window) { return !qvtest::QuorvelRun::IsPopup(window); });
  const bool shown = web && run.WaitFor([&] { return run.Shows(*web, 0x2d6cdf); });
  ASSERT_TRUE(shown) << "no timeline page: " << run.Failure("no-page");
  run.Step("timeline");
  const std::vector<std::string> secrets = Credentials(run.server());
  ASSERT_GE(secrets.size(), 2u);
  const std::string log = run.LogPath();
  EXPECT_EQ(run.Quit(), 0) << "no clean end: " << run.Failure("quit");

  const fs::path cache = fs::path(run.Home()) / "data/Quorvel/User";
  int files = 0;
  int cached = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(run.Home())) {
    if (!entry.is_regular_file() || entry.is_symlink()) continue;
    ++files;
    const std::string text = qvtest::ReadFile(entry.path());
    const std::string path = entry.path().string();
    EXPECT_EQ(text.find(password), std::string::npos) << "the password in " << path;
    const bool holds = std::any_of(secrets.begin(), secrets.end(), [&text](const std::string& secret) {
      return text.find(secret) != std::string::npos;
    });
    if (!holds) continue;
    const bool inCache = path.rfind(cache.string() + "/", 0) == 0;
    EXPECT_TRUE(inCache) << "a token or session id in " << path;
    if (!inCache) continue;
    ++cached;
    EXPECT_EQ(Mode(entry.path()), 0600) << path;
    for (fs::path folder = entry.path().parent_path(); folder.string().size() >= cache.string().size();
         folder = folder.parent_path()) {
      EXPECT_EQ(Mode(folder), 0700) << folder;
    }
  }
  EXPECT_GT(files, 10) << "nothing written under " << run.Home();
  EXPECT_GT(cached, 0) << "no cache restores the session";
  EXPECT_FALSE(qvtest::ReadFile(log).empty()) << log;
}

}  // namespace
