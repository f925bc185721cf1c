// test-label: gui
// One instance per user: the first start takes the lock; a later start hands
// its URL (or an empty message) to the running instance, also while that one
// has the lock but does not listen yet, and takes the lock itself when the
// holder ends meanwhile; a holder that never listens leaves it without an
// answer, not a second instance; messages that come before the receiver wait
// for it; a socket file left by a crashed instance does not stop the next
// one; programs the instance starts do not hold its lock; the socket lies in
// the runtime folder when that is the user's at 0700, else in a folder of the
// user's own in the home (a runtime folder that will not do is left as it
// is), or without one behind a name of the abstract namespace, and another
// user can neither take a start's link nor hand one over.
#include "app/desktop/QVSingleInstance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "testing/QtTestApplication.h"
#include "testing/QtWaitFor.h"
#include "testing/ScopedEnvironment.h"

namespace {

using Claim = QVSingleInstance::Claim;

const auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new qvtest::QtTestApplication<QApplication>("QVSingleInstance_test"));

// A name of the test's own, nothing left of an earlier run.
QString SocketPath(const char* name) {
  const QString home = QString::fromUtf8(std::getenv("QV_TEST_HOME"));
  QDir().mkpath(home);
  const QString path = home + "/" + name;
  QFile::remove(path);
  QFile::remove(path + ".lock");
  return path;
}

// A later start, claimed on a thread of its own while this thread runs the
// running instance's events.
std::future<Claim> LaterStart(const QString& name, const std::string& message, int timeoutMs) {
  return std::async(std::launch::async,
                    [name, message, timeoutMs] { return QVSingleInstance(name).claim(message, timeoutMs); });
}

Claim Await(std::future<Claim>& later) {
  EXPECT_TRUE(qvtest::QtWaitFor(
      [&later] { return later.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 15000));
  return later.get();
}

TEST(QVSingleInstance, TheFirstStartTakesAPrivateLock) {
  const QString name = SocketPath("first");
  QVSingleInstance first(name);
  EXPECT_EQ(first.claim("quorvel://x", 200), Claim::kRunning);
  struct stat lock {};
  ASSERT_EQ(stat(QFile::encodeName(name + ".lock").constData(), &lock), 0);
  EXPECT_EQ(lock.st_mode & 0777, 0600u);
}

TEST(QVSingleInstance, LaterStartsReachTheRunningInstance) {
  const QString name = SocketPath("running");
  QVSingleInstance first(name);
  ASSERT_EQ(first.claim(std::string()), Claim::kRunning);
  ASSERT_TRUE(first.listen());
  std::vector<std::string> received;
  first.setReceiver([&received](const std::string& message) { received.push_back(message); });
  for (const std::string message : {"quorvel://?action=meetlist&sessionKey=K", ""}) {
    EXPECT_EQ(QVSingleInstance(name).claim(message), Claim::kHandedOff);
  }
  ASSERT_TRUE(qvtest::QtWaitFor([&received] { return received.size() == 2; }, 5000));
  EXPECT_EQ(received, (std::vector<std::string>{"quorvel://?action=meetlist&sessionKey=K", ""}));
}

TEST(QVSingleInstance, MessagesBeforeTheReceiverWaitForIt) {
  const QString name = SocketPath("early");
  QVSingleInstance first(name);
  ASSERT_EQ(first.claim(std::string()), Claim::kRunning);
  ASSERT_TRUE(first.listen());
  for (const char* message : {"quorvel://one", "quorvel://two"}) {
    ASSERT_EQ(QVSingleInstance(name).claim(message), Claim::kHandedOff);
    // Read while the parts are still being built.
    QTest::qWait(100);
  }
  std::vector<std::string> received;
  first.setReceiver([&received](const std::string& message) { received.push_back(message); });
  ASSERT_TRUE(qvtest::QtWaitFor([&received] { return received.size() >= 2; }, 5000));
  EXPECT_EQ(received, (std::vector<std::string>{"quorvel://one", "quorvel://two"}));
}

TEST(QVSingleInstance, AStartWaitsForAHolderThatListensLate) {
  const QString name = SocketPath("late");
  QVSingleInstance first(name);
  ASSERT_EQ(first.claim(std::string()), Claim::kRunning);
  std::future<Claim> later = LaterStart(name, "quorvel://late", 10000);
  // The holder is still building its parts.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(first.listen());
  std::vector<std::string> received;
  first.setReceiver([&received](const std::string& message) { received.push_back(message); });
  EXPECT_EQ(Await(later), Claim::kHandedOff);
  ASSERT_TRUE(qvtest::QtWaitFor([&received] { return !received.empty(); }, 5000));
  EXPECT_EQ(received, std::vector<std::string>{"quorvel://late"});
}

TEST(QVSingleInstance, AStartTakesOverFromAHolderThatEnds) {
  const QString name = SocketPath("ending");
  auto first = std::make_unique<QVSingleInstance>(name);
  ASSERT_EQ(first->claim(std::string()), Claim::kRunning);
  ASSERT_TRUE(first->listen());
  // Ending: it takes no message any more, then lets the lock go.
  first->stopListening();
  std::future<Claim> later = LaterStart(name, "quorvel://after", 10000);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  first.reset();
  EXPECT_EQ(Await(later), Claim::kRunning);
}

TEST(QVSingleInstance, AHolderThatNeverListensLeavesTheStartWithoutAnAnswer) {
  const QString name = SocketPath("silent");
  QVSingleInstance first(name);
  ASSERT_EQ(first.claim(std::string()), Claim::kRunning);
  EXPECT_EQ(QVSingleInstance(name).claim("quorvel://x", 300), Claim::kNoAnswer);
}

TEST(QVSingleInstance, AStaleSocketFileIsTakenOver) {
  const QString name = SocketPath("stale");
  QFile stale(name);
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.close();
  QVSingleInstance instance(name);
  ASSERT_EQ(instance.claim(std::string(), 200), Claim::kRunning);
  EXPECT_TRUE(instance.listen());
  EXPECT_EQ(QVSingleInstance::handOff(name, "quorvel://x"), QVSingleInstance::HandOff::kTaken);
}

TEST(QVSingleInstance, ProgramsItStartsDoNotHoldTheLock) {
  const QString name = SocketPath("children");
  auto first = std::make_unique<QVSingleInstance>(name);
  ASSERT_EQ(first->claim(std::string()), Claim::kRunning);
  QProcess child;
  child.start("sleep", {"5"});
  ASSERT_TRUE(child.waitForStarted());
  first.reset();
  EXPECT_EQ(QVSingleInstance(name).claim(std::string(), 300), Claim::kRunning);
  child.kill();
  child.waitForFinished();
}

TEST(QVSingleInstance, WithoutALockFileItRunsAlone) {
  QVSingleInstance nowhere("/proc/quorvel-no-such-folder/quorvel");
  EXPECT_EQ(nowhere.claim(std::string(), 200), Claim::kNoLock);
  EXPECT_EQ(QVSingleInstance(QString()).claim(std::string(), 200), Claim::kNoLock);
}

// Another user's id: the tests run as root, who may hand folders over and
// start a process as that user.
constexpr uid_t kNobody = 65534;

// The runtime folder a start finds: value, or none when empty.
void SetRuntime(qvtest::ScopedEnvironment& environment, const QString& value) {
  if (value.isEmpty()) {
    environment.Unset("XDG_RUNTIME_DIR");
  } else {
    environment.Set("XDG_RUNTIME_DIR", QFile::encodeName(value).toStdString());
  }
}

// A folder with that mode and owner, made anew.
QString MadeFolder(const QString& path, mode_t mode, uid_t owner) {
  QDir(path).removeRecursively();
  QDir().mkpath(path);
  chmod(QFile::encodeName(path).constData(), mode);
  EXPECT_EQ(chown(QFile::encodeName(path).constData(), owner, owner), 0);
  return path;
}

QString ModeOf(const QString& path) {
  struct stat status {};
  if (lstat(QFile::encodeName(path).constData(), &status) != 0) return "missing";
  return QString::number(status.st_mode & 07777, 8);
}

// This machine's name, as uname(1) reads it.
QString HostName() {
  QProcess uname;
  uname.start("uname", {"-n"});
  uname.waitForFinished();
  return QString::fromLocal8Bit(uname.readAllStandardOutput()).trimmed();
}

// The runtime folder when it is the user's at 0700, else the home folder's
// instance-<host> (made 0700 when missing), else a name of the abstract
// namespace: never a folder another user can change, and never a change to
// a folder the client did not make.
TEST(QVSingleInstanceName, InAFolderOfTheUsersOwn) {
  qvtest::ScopedEnvironment environment;
  const QString root = QString::fromUtf8(std::getenv("QV_TEST_HOME")) + "/names";
  const QString own = MadeFolder(root + "/own-runtime", 0700, geteuid());
  const QString theirs = MadeFolder(root + "/their-runtime", 0700, kNobody);
  // What a machine's /tmp is: its owner is the process when it runs as root.
  const QString shared = MadeFolder(root + "/shared-runtime", 01777, geteuid());
  const QString readable = MadeFolder(root + "/readable-runtime", 0750, geteuid());
  QFile::remove(root + "/linked-runtime");
  QFile::link(own, root + "/linked-runtime");
  const QString home = root + "/state/Quorvel";
  const QString instance = home + "/instance-" + HostName();
  const struct {
    const char* name;
    QString runtime;  // empty: not set
    mode_t instanceMode;  // 0: not there
    uid_t instanceOwner;
    QString socket;  // "@": a name of the abstract namespace
    const char* instanceModeAfter;
  } cases[] = {
      {"runtime folder", own, 0, geteuid(), own + "/quorvel", "missing"},
      {"none set", QString(), 0, geteuid(), instance + "/quorvel", "700"},
      {"a shared runtime folder", shared, 0, geteuid(), instance + "/quorvel", "700"},
      {"a runtime folder others may read", readable, 0, geteuid(), instance + "/quorvel", "700"},
      {"another user's runtime folder", theirs, 0, geteuid(), instance + "/quorvel", "700"},
      {"a link as runtime folder", root + "/linked-runtime", 0, geteuid(), instance + "/quorvel", "700"},
      {"a relative runtime folder", "names/own-runtime", 0, geteuid(), instance + "/quorvel", "700"},
      {"the home's folder there", shared, 0750, geteuid(), instance + "/quorvel", "750"},
      {"the home's folder open to others", QString(), 0777, geteuid(), "@", "777"},
      {"the home's folder another user's", shared, 0700, kNobody, "@", "700"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(home).removeRecursively();
    if (c.instanceMode != 0) MadeFolder(instance, c.instanceMode, c.instanceOwner);
    SetRuntime(environment, c.runtime);
    const QString name = QVSingleInstance::userSocketName(home);
    if (c.socket == "@") {
      EXPECT_TRUE(name.startsWith(QStringLiteral("@quorvel-%1-").arg(geteuid()))) << name.toStdString();
      // The same for every start of the user with that home.
      EXPECT_EQ(QVSingleInstance::userSocketName(home), name);
    } else {
      EXPECT_EQ(name.toStdString(), c.socket.toStdString());
    }
    EXPECT_EQ(ModeOf(instance).toStdString(), c.instanceModeAfter);
    // No runtime folder was made, narrowed or changed.
    EXPECT_EQ(
        QStringList({ModeOf(own), ModeOf(theirs), ModeOf(shared), ModeOf(readable)}).join(' ').toStdString(),
        "700 700 1777 750");
  }
}

// With a runtime folder of the process's that every user may write (a
// machine's /tmp as root sees it), the start neither uses it nor narrows it:
// two starts are one instance through the folder in the home, and the
// runtime folder keeps its mode with nothing of the client in it.
TEST(QVSingleInstance, ASharedRuntimeFolderIsLeftAsItIs) {
  qvtest::ScopedEnvironment environment;
  // Short, in the program's own TMPDIR: a socket's path holds 107 bytes at
  // most, and a checkout's path may be long.
  QTemporaryDir made(QDir::tempPath() + "/sr-XXXXXX");
  ASSERT_TRUE(made.isValid());
  const QString root = made.path();
  const QString shared = MadeFolder(root + "/tmp", 01777, geteuid());
  const QString home = root + "/h";
  SetRuntime(environment, shared);
  const QString name = QVSingleInstance::userSocketName(home);
  ASSERT_TRUE(name.startsWith(home + "/instance-")) << name.toStdString();
  QVSingleInstance first(name);
  ASSERT_EQ(first.claim(std::string(), 200), Claim::kRunning);
  ASSERT_TRUE(first.listen());
  std::vector<std::string> received;
  first.setReceiver([&received](const std::string& message) { received.push_back(message); });
  EXPECT_EQ(QVSingleInstance(QVSingleInstance::userSocketName(home)).claim("quorvel://second"),
            Claim::kHandedOff);
  ASSERT_TRUE(qvtest::QtWaitFor([&received] { return !received.empty(); }, 5000));
  EXPECT_EQ(received, std::vector<std::string>{"quorvel://second"});
  EXPECT_EQ(ModeOf(shared).toStdString(), "1777");
  EXPECT_TRUE(QDir(shared).isEmpty());
  EXPECT_EQ(ModeOf(QFileInfo(name).path()).toStdString(), "700");
}

// A socket's address holds a path of 107 bytes: a runtime folder that makes
// the socket's path that long serves, listens (its socket this user's alone)
// and is reached; one byte longer, the home's folder serves.
TEST(QVSingleInstance, ARuntimeFolderAsLongAsASocketsPathMayBeServes) {
  qvtest::ScopedEnvironment environment;
  QTemporaryDir made(QDir::tempPath() + "/lr-XXXXXX");
  ASSERT_TRUE(made.isValid());
  const QString home = made.path() + "/h";
  constexpr int kLongest = sizeof(sockaddr_un{}.sun_path) - 1;
  for (const int beyond : {0, 1}) {
    SCOPED_TRACE(beyond);
    // <root>/<padding>/quorvel
    const int padding = kLongest + beyond - static_cast<int>(made.path().size() + std::strlen("//quorvel"));
    ASSERT_GT(padding, 0) << "TMPDIR's path is too long for this test";
    const QString runtime = MadeFolder(made.path() + "/" + QString(padding, QLatin1Char('r')), 0700, geteuid());
    SetRuntime(environment, runtime);
    const QString name = QVSingleInstance::userSocketName(home);
    EXPECT_EQ(name.startsWith(runtime + "/"), beyond == 0) << name.toStdString();
    QVSingleInstance first(name);
    ASSERT_EQ(first.claim(std::string(), 200), Claim::kRunning);
    ASSERT_TRUE(first.listen());
    EXPECT_EQ(ModeOf(name).toStdString(), "600");
    std::vector<std::string> received;
    first.setReceiver([&received](const std::string& message) { received.push_back(message); });
    EXPECT_EQ(QVSingleInstance(name).claim("quorvel://long"), Claim::kHandedOff);
    ASSERT_TRUE(qvtest::QtWaitFor([&received] { return !received.empty(); }, 5000));
    EXPECT_EQ(received, std::vector<std::string>{"quorvel://long"});
  }
}

// Without a folder of the user's own, two starts are still one instance: the
// second hands its link to the first over the abstract name.
TEST(QVSingleInstance, AnAbstractNameKeepsOneInstance) {
  const QString name = QStringLiteral("@quorvel-test-%1-one").arg(getpid());
  QVSingleInstance first(name);
  ASSERT_EQ(first.claim(std::string(), 200), Claim::kRunning);
  // A start before the first listens waits in the socket's queue.
  EXPECT_EQ(QVSingleInstance(name).claim("quorvel://early", 2000), Claim::kHandedOff);
  ASSERT_TRUE(first.listen());
  std::vector<std::string> received;
  first.setReceiver([&received](const std::string& message) { received.push_back(message); });
  EXPECT_EQ(QVSingleInstance(name).claim("quorvel://later", 2000), Claim::kHandedOff);
  ASSERT_TRUE(qvtest::QtWaitFor([&received] { return received.size() == 2; }, 5000));
  EXPECT_EQ(received, (std::vector<std::string>{"quorvel://early", "quorvel://later"}));
}

// A process of another user: switched to nobody after the fork, it runs
// work (system calls only: the test has threads) and ends with its status.
pid_t AsNobody(const std::function<int()>& work) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(100);
    _exit(work());
  }
  return pid;
}

int EndOf(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

sockaddr_un AbstractAddress(const QString& name, socklen_t* size) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray bytes = name.toUtf8();
  std::memcpy(address.sun_path, bytes.constData(), bytes.size());
  address.sun_path[0] = '\0';
  *size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + bytes.size());
  return address;
}

// Another user who takes the abstract name first gets no link: the start
// sees that the listener is not its user's, sends nothing and says so.
TEST(QVSingleInstance, AnotherUsersListenerGetsNothing) {
  const QString name = QStringLiteral("@quorvel-test-%1-theirs").arg(getpid());
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  socklen_t size = 0;
  const sockaddr_un address = AbstractAddress(name, &size);
  const pid_t theirs = AsNobody([&address, size, &ready] {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0 || listen(fd, 4) != 0) return 101;
    (void)!write(ready[1], "x", 1);
    // What the one start that comes sends: the exit status is its size.
    const int start = accept(fd, nullptr, nullptr);
    char buffer[256];
    ssize_t total = 0;
    for (ssize_t n; (n = read(start, buffer, sizeof buffer)) > 0;) total += n;
    return static_cast<int>(std::min<ssize_t>(total, 99));
  });
  ASSERT_GT(theirs, 0);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  close(ready[1]);
  EXPECT_EQ(QVSingleInstance(name).claim("quorvel://?action=meetlist&sessionKey=K", 2000), Claim::kNoLock);
  EXPECT_EQ(EndOf(theirs), 0) << "bytes sent to another user's listener";
}

// The running instance hears only its user's processes: another user's
// message is dropped, a later one of the user's arrives.
TEST(QVSingleInstance, AnotherUsersMessageIsRefused) {
  const QString name = QStringLiteral("@quorvel-test-%1-heard").arg(getpid());
  QVSingleInstance first(name);
  ASSERT_EQ(first.claim(std::string(), 200), Claim::kRunning);
  ASSERT_TRUE(first.listen());
  std::vector<std::string> received;
  first.setReceiver([&received](const std::string& message) { received.push_back(message); });
  socklen_t size = 0;
  const sockaddr_un address = AbstractAddress(name, &size);
  const pid_t theirs = AsNobody([&address, size] {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0) return 101;
    const char message[] = "quorvel://theirs";
    return write(fd, message, sizeof message - 1) == sizeof message - 1 ? 0 : 102;
  });
  ASSERT_GT(theirs, 0);
  EXPECT_EQ(EndOf(theirs), 0);
  EXPECT_EQ(QVSingleInstance::handOff(name, "quorvel://ours"), QVSingleInstance::HandOff::kTaken);
  // Its connection came first: by the time the user's message is read, the
  // other one was dealt with.
  ASSERT_TRUE(qvtest::QtWaitFor([&received] { return !received.empty(); }, 5000));
  EXPECT_EQ(received, std::vector<std::string>{"quorvel://ours"});
}

}  // namespace
