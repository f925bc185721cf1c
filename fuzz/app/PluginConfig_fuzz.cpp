// The meeting plug-in's configuration ("QuorvelApp_config.json") as its
// upgrade controller reads it from the server: fetched and parsed, its
// scrambled application record read, and when it names a plug-in that is not
// installed, the package it names fetched with its signature, checked,
// unpacked, put in place under the plug-in root and its plug-in linked.
// Input: the configuration's text, then after a zero byte the application
// record in plain text ("key:value;..."), which stands scrambled twice for
// "$RECORD" in the text ("$MD5", "$SIZE": those of the feed's package,
// UpgradeFeed.h).
//
// Promises: the check ends once for its caller; nothing is written outside
// the plug-in root and the working folder, and nothing of the package is
// left in the latter; an application is installed only from the package
// signed for the version the record names, and the plug-in link points into it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/config/QVTextScrambler.h"
#include "app/meet/QVMeetPluginUpgradeController.h"
#include "fuzz/app/UpgradeFeed.h"
#include "fuzz/common/QvFuzzCheck.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const qvfuzz::UpgradeFeed feed("client/native", "quorvel-9.9.9.zip");
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t zero = input.find('\0');
  std::string text = input.substr(0, zero);
  if (zero != std::string::npos) {
    const std::string record = QVTextScrambler::scramble(QVTextScrambler::scramble(input.substr(zero + 1)));
    for (size_t at = text.find("$RECORD"); at != std::string::npos; at = text.find("$RECORD", at + record.size())) {
      text.replace(at, 7, record);
    }
  }
  feed.Put(QVMeetPluginUpgradeController::kServerConfigName, text);
  QVMeetPluginSetup setup;
  setup.domainUrl = [] { return feed.DomainUrl(); };
  setup.workingFolder = feed.EmptyFolder("work");
  setup.pluginRoot = feed.EmptyFolder("plugin");
  setup.publicKeyPath = feed.PublicKeyPath();
  setup.isApplicationAlive = [] { return false; };
  // What lies outside the working folder and below the plug-in root.
  const auto outside = [&setup] {
    auto listing = feed.Listing(setup.workingFolder);
    std::erase_if(listing, [&setup](const auto& entry) { return entry.first.rfind(setup.pluginRoot + "/", 0) == 0; });
    return listing;
  };
  const auto before = outside();

  int ends = 0;
  {
    QVMeetPluginUpgradeController controller(setup);
    controller.checkPluginUpgradeWithCompletion([&ends](const std::optional<std::string>&) { ++ends; });
    qvfuzz::UpgradeFeed::RunUntil([&ends] { return ends > 0; });
    // Anything more would come at once.
    QCoreApplication::processEvents();
    QV_FUZZ_CHECK(ends == 1, "the check ends once");
  }
  QV_FUZZ_CHECK(outside() == before, "nothing outside the plug-in root and the working folder changes");
  QV_FUZZ_CHECK(qvfuzz::UpgradeFeed::Files(setup.workingFolder).empty(), "nothing of the package is left");

  const fs::path application = fs::path(setup.pluginRoot) / QVMeetPluginUpgradeController::kApplicationFolder;
  std::error_code error;
  if (fs::exists(application, error)) {
    QV_FUZZ_CHECK(fs::is_regular_file(application / "Contents" / "MacOS" / "quorvel", error),
                  "only the signed package is installed");
  }
  const fs::path link = fs::path(setup.pluginRoot) / QVMeetPluginUpgradeController::kLinkFolder /
                        QVMeetPluginUpgradeController::kLinkName;
  if (fs::is_symlink(link, error)) {
    const fs::path target = fs::read_symlink(link, error);
    QV_FUZZ_CHECK(target.lexically_normal().string().rfind(application.string() + "/", 0) == 0,
                  "the plug-in link points into the installed application");
  }
  return 0;
}
