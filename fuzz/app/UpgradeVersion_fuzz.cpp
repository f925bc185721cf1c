// The version file of the application's self-upgrade ("tarnelver.txt") as the
// upgrade session reads it from the server: fetched and judged, and when it
// offers a newer version, the package it names fetched with its signature,
// checked and unpacked; the session is then let go, as when the user puts the
// upgrade off. Input: the file's text ("$MD5", "$SIZE": those of the feed's
// package, UpgradeFeed.h).
//
// Promises: the session tells its driver once whether an upgrade is needed
// (or that the file did not arrive), and after a need once how the package
// ended; it wants to install only the package signed for the version it
// offers; nothing outside its working folder changes, and once the session is
// gone nothing of the package is left in it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/upgrade/QVUpgradeSession.h"
#include "fuzz/app/UpgradeFeed.h"
#include "fuzz/common/QvFuzzCheck.h"

namespace {

// What the session told, in order.
class Heard final : public QVUpgradeSessionDelegate {
 public:
  void upgradeSessionDidChangeState(QVUpgradeSession&, int) override {}
  void upgradeSessionNeedUpdate(QVUpgradeSession&, bool need) override {
    judged.push_back(need ? "need" : "no need");
  }
  void upgradeSessionDidChangeProgress(QVUpgradeSession&, double) override {}
  void upgradeSessionWantsToInstallUpdate(QVUpgradeSession&, const std::string& version) override {
    ended.push_back("install " + version);
  }
  void upgradeSessionDidFail(QVUpgradeSession&, int, const std::string&) override { ended.push_back("failed"); }
  void upgradeSessionDidFinishUpdate(QVUpgradeSession&, bool) override { ended.push_back("finished"); }
  void upgradeSessionDownloadFailed(QVUpgradeSession&, const std::string&) override {
    (judged.empty() ? judged : ended).push_back("not arrived");
  }

  bool Done() const { return (!judged.empty() && judged[0] != "need") || !ended.empty(); }

  std::vector<std::string> judged;
  std::vector<std::string> ended;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const qvfuzz::UpgradeFeed feed("client/mac", "quorvel-9.9.9.zip");
  feed.Put(QVUpgradeSession::kConfigFileName, std::string(reinterpret_cast<const char*>(data), size));
  QVUpgradeSetup setup;
  setup.domainUrl = [] { return feed.DomainUrl(); };
  setup.workingFolder = feed.EmptyFolder("work");
  setup.installationPath = feed.EmptyFolder("install");
  setup.publicKeyPath = feed.PublicKeyPath();
  setup.runningVersion = "1.2.0";
  setup.systemVersion = 12;
  setup.skipVersion = [] { return std::string("1.5.0"); };
  const std::string working = setup.workingFolder;
  const auto before = feed.Listing(working);

  Heard heard;
  {
    std::unique_ptr<QVUpgradeSession> session = QVUpgradeSession::create(setup, heard);
    QV_FUZZ_CHECK(session != nullptr, "a session starts");
    session->checkForUpdate();
    qvfuzz::UpgradeFeed::RunUntil([&heard] { return heard.Done(); });
    QV_FUZZ_CHECK(heard.judged.size() == 1, "the session judges the file once");
    QV_FUZZ_CHECK(heard.ended.size() == (heard.judged[0] == "need" ? 1u : 0u), "a needed package ends once");
    if (!heard.ended.empty() && heard.ended[0].rfind("install ", 0) == 0) {
      QV_FUZZ_CHECK(heard.ended[0] == std::string("install ") + qvfuzz::UpgradeFeed::kVersion,
                    "only the package signed for the version offered is installed");
    }
  }
  QV_FUZZ_CHECK(feed.Listing(working) == before, "nothing outside the working folder changes");
  QV_FUZZ_CHECK(qvfuzz::UpgradeFeed::Files(working).empty(), "nothing of the package is left");
  return 0;
}
