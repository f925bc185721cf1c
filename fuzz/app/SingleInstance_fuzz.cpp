// Messages a later start hands to the running instance over the user's local
// socket. Input: the message's bytes.
//
// Promise: the running instance takes each message once, whole, byte for byte
// (an empty one too: it means "show yourself").
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/desktop/QVSingleInstance.h"
#include "fuzz/common/QvFuzzCheck.h"
#include "fuzz/common/QvFuzzFolder.h"

namespace {

std::vector<std::string> g_received;

// The running instance's socket, in a folder of the process's own.
QString SocketName() { return QString::fromStdString((qvfuzz::OwnFolder("qvsingle") / "quorvel").string()); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static int argc = 1;
  static char name[] = "fuzz_single_instance";
  static char* argv[] = {name, nullptr};
  new QCoreApplication(argc, argv);
  static QVSingleInstance running(SocketName());
  QV_FUZZ_CHECK(running.claim(std::string()) == QVSingleInstance::Claim::kRunning, "the instance takes the lock");
  QV_FUZZ_CHECK(running.listen(), "the instance listens");
  running.setReceiver([](const std::string& message) { g_received.push_back(message); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string message(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, QVSingleInstance::kMaxMessage));
  g_received.clear();
  QV_FUZZ_CHECK(QVSingleInstance(SocketName()).claim(message) == QVSingleInstance::Claim::kHandedOff,
                "the later start reaches the running instance");
  QElapsedTimer waited;
  waited.start();
  while (g_received.empty() && waited.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  // Anything more would come at once.
  QCoreApplication::processEvents();
  QV_FUZZ_CHECK(g_received.size() == 1, "the message arrives once");
  QV_FUZZ_CHECK(g_received[0] == message, "the message arrives whole");
  return 0;
}
