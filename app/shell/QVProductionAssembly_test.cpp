// test-label: gui
// The application as the entry point builds it reaches every platform seam
// through its real Linux class: no fake, no null object left in place.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <typeindex>

#include "app/desktop/QVXcbHotKeyRegistry.h"
#include "app/notify/QVDBusNotificationServer.h"
#include "app/shell/QVConfigureProfileModel.h"
#include "app/shell/QVProductionAssembly.h"
#include "app/shell/QVTrayStatusItem.h"
#include "platform/services/FfmpegMovieWriter.h"
#include "platform/services/LibproxyResolver.h"
#include "platform/services/LibsecretStore.h"
#include "platform/services/LinuxNetworkReachability.h"
#include "platform/services/PulseMicrophone.h"
#include "platform/services/QtSettingsStore.h"
#include "platform/services/XcbWindowServer.h"
#include "platform/services/XdgAutostart.h"
#include "platform/services/XdgWorkspace.h"
#include "testing/fakes/WebTestApplication.h"

namespace {

// Initialised before main, because googletest must know its environments before the tests run. It
// takes ownership of the object, so nothing here deletes it.
const auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new qvtest::WebTestApplication("QVProductionAssembly_test"));

// Types are compared by exact type_index, so even a class derived from the expected one fails. A
// new seam needs an entry in this table, under the name that the assembly gives it.
TEST(QVProductionAssembly, EverySeamHoldsItsLinuxClass) {
  const std::map<std::string, std::type_index> linuxClasses = {
      {"reachability", typeid(LinuxNetworkReachability)},
      {"workspace", typeid(XdgWorkspace)},
      {"settings", typeid(QtSettingsStore)},
      {"secrets", typeid(LibsecretStore)},
      {"proxies", typeid(LibproxyResolver)},
      {"notification server", typeid(QVDBusNotificationServer)},
      {"window server", typeid(XcbWindowServer)},
      {"hot keys", typeid(QVXcbHotKeyRegistry)},
      {"microphone", typeid(PulseMicrophone)},
      {"movie writer", typeid(FfmpegMovieWriter)},
      {"launch at login", typeid(XdgAutostart)},
      {"status item", typeid(QVTrayStatusItem)},
      {"web content", typeid(QVWebContentManager)},
      {"configuration profile", typeid(QVConfigureProfileModel)},
  };
  QVProductionAssembly assembly;
  // Collects the names met, so that the check runs both ways: the loop catches a seam that the
  // table lacks, the count after it a table entry that the assembly lacks. type_index has no
  // default constructor, hence emplace and find instead of the index operator.
  std::map<std::string, std::type_index> held;
  for (const QVAppAssembly::Seam& seam : assembly.seams()) {
    held.emplace(seam.name, seam.held);
    const auto expected = linuxClasses.find(seam.name);
    // Fatal on purpose: the next line dereferences the iterator, which must not be the end. The
    // type check below is not fatal, so one run reports each seam with a wrong class.
    ASSERT_NE(expected, linuxClasses.end()) << "a seam without its Linux class here: " << seam.name;
    EXPECT_EQ(seam.held, expected->second) << seam.name << " holds " << seam.held.name();
  }
  // Each seam known here is still in the assembly's table.
  for (const auto& [name, type] : linuxClasses) EXPECT_EQ(held.count(name), 1u) << name;
}

}  // namespace
