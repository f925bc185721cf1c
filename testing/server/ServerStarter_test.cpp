// test-label: e2e
// The servers' starter (starter.py beside this file), which forks a protocol
// test server for each start: the server it forks answers as one started on
// its own, its exit status comes back when it is stopped, and it ends with the
// process that asked for it however that process ends (a test killed at its
// limit runs no destructor).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "testing/QvPeerProcess.h"
#include "testing/TestTime.h"

namespace {

using namespace std::chrono_literals;

const std::string kStarter = QV_SOURCE_DIR "/testing/server/starter.py";

// Whether something listens on the loopback port.
bool Accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool accepted = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return accepted;
}

int ParentOf(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.compare(0, 5, "PPid:") == 0) return std::stoi(line.substr(5));
  }
  return -1;
}

class ServerStarterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    socket_ = qvtest::MakeTempDir("starter") + "/private/socket";
    // It listens before it goes into the background, and ends with this process.
    ASSERT_TRUE(starter_.Start({qvtest::kPython, kStarter, "--socket", socket_, "--build", QV_BINARY_DIR}));
    ASSERT_FALSE(starter_.WaitForLine("starter listening at ", 60s).empty());
  }
  void TearDown() override {
    qvtest::QvPeerProcess stop;
    ASSERT_TRUE(stop.Start({qvtest::kPython, kStarter, "--socket", socket_, "--stop"}));
    EXPECT_EQ(stop.WaitForLine("starter ", 60s), "stopped");
  }

  static std::vector<std::string> Args() {
    return {"--build", QV_BINARY_DIR, "--fixture", QV_SOURCE_DIR "/testing/server/fixtures/default.textproto"};
  }

  std::string socket_;
  qvtest::QvPeerProcess starter_;
};

TEST_F(ServerStarterTest, StartsAServerThatAnswersAndReportsItsExit) {
  qvtest::QvPeerProcess none;
  EXPECT_FALSE(none.StartThrough(socket_ + "-none", Args())) << "a start where no starter listens";

  qvtest::QvPeerProcess server;
  ASSERT_TRUE(server.StartThrough(socket_, Args()));
  EXPECT_NE(ParentOf(server.Pid()), getpid()) << "the server is the starter's child, not the test's";
  const std::string ports = server.WaitForLine("listening ", 60s);
  ASSERT_FALSE(ports.empty());
  const int port = std::stoi(ports);
  EXPECT_TRUE(Accepts(port));
  EXPECT_EQ(server.Stop(), 0) << "a server ends on SIGTERM with status 0";
  EXPECT_FALSE(Accepts(port));
}

// A process that asks for a server and ends without stopping it: the starter
// ends the server as the connection closes.
TEST_F(ServerStarterTest, AServerEndsWithTheProcessThatAskedForIt) {
  const std::string script =
      "import os, sys\n"
      "sys.path.insert(0, '" QV_SOURCE_DIR "/testing/server')\n"
      "import starter\n"
      "server = starter.Started(sys.argv[1], sys.argv[2:])\n"
      "print(server.stdout.readline(), end='', flush=True)\n"
      "os._exit(0)\n";
  std::vector<std::string> argv = {qvtest::kPython, "-c", script, socket_};
  for (const std::string& arg : Args()) argv.push_back(arg);
  qvtest::QvPeerProcess asker;
  ASSERT_TRUE(asker.Start(argv));
  const std::string ports = asker.WaitForLine("listening ", 60s);
  ASSERT_FALSE(ports.empty());
  const int port = std::stoi(ports);
  EXPECT_TRUE(qvtest::PollUntil([&] { return !Accepts(port); }, 20s)) << "the server outlived its asker";
}

}  // namespace
