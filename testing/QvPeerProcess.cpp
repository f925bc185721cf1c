#include "testing/QvPeerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "testing/ChildOfTest.h"
#include "testing/TestTime.h"

namespace qvtest {

QvPeerProcess::~QvPeerProcess() {
  Stop();
}

bool QvPeerProcess::Start(const std::vector<std::string>& argv, bool with_input) {
  int fds[2];
  int input[2] = {-1, -1};
  if (argv.empty() || pipe2(fds, O_CLOEXEC) != 0) return false;
  if (with_input && pipe2(input, O_CLOEXEC) != 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    for (int fd : {fds[0], fds[1], input[0], input[1]}) {
      if (fd >= 0) close(fd);
    }
    return false;
  }
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    if (with_input) dup2(input[0], STDIN_FILENO);
    setpgid(0, 0);
    if (!EndWithParent(parent)) _exit(127);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  if (with_input) close(input[0]);
  pid_ = pid;
  out_ = fds[0];
  in_ = input[1];
  return true;
}

namespace {

// Signals the process of a descriptor; glibc's declaration of the call
// lacks C linkage for C++.
void SignalProcess(int pidfd, int signum) { syscall(SYS_pidfd_send_signal, pidfd, signum, nullptr, 0); }

// Connects to the starter's socket by its folder's descriptor: a socket's
// path is limited to 107 bytes, wherever the build folder lies. -1 when no
// starter listens there.
int ConnectToStarter(const std::string& starter) {
  const size_t slash = starter.rfind('/');
  if (slash == std::string::npos) return -1;
  const int folder = open(starter.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return -1;
  const std::string path = "/proc/self/fd/" + std::to_string(folder) + starter.substr(slash);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  int conn = -1;
  if (path.size() < sizeof address.sun_path) {
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    conn = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (conn >= 0 && connect(conn, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      close(conn);
      conn = -1;
    }
  }
  close(folder);
  return conn;
}

// The starter's request: the working folder, the count of arguments, the
// arguments and the environment, each ended by a NUL.
std::string StartRequest(const std::vector<std::string>& args) {
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return {};
  std::string request = std::string(cwd) + '\0' + std::to_string(args.size()) + '\0';
  for (const std::string& arg : args) request += arg + '\0';
  for (char** entry = environ; *entry; ++entry) request += std::string(*entry) + '\0';
  return request;
}

// Sends data with the descriptors fds over the connection; false when it
// did not all go.
bool SendWithDescriptors(int conn, const std::string& data, const std::vector<int>& fds) {
  iovec io{const_cast<char*>(data.data()), data.size()};
  std::vector<char> control(CMSG_SPACE(sizeof(int) * fds.size()));
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control.data();
  message.msg_controllen = control.size();
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
  std::memcpy(CMSG_DATA(header), fds.data(), sizeof(int) * fds.size());
  return sendmsg(conn, &message, MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
}

// The starter's answer, "pid <pid>" with the child's process descriptor in
// *pidfd, or "error <text>"; empty when none came in time.
std::string ReceiveAnswer(int conn, int* pidfd) {
  *pidfd = -1;
  pollfd p{conn, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(Scaled(std::chrono::seconds(20)).count())) <= 0) return {};
  char text[256];
  iovec io{text, sizeof text - 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const ssize_t n = recvmsg(conn, &message, MSG_CMSG_CLOEXEC);
  if (n <= 0) return {};
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
      std::memcpy(pidfd, CMSG_DATA(header), sizeof(int));
    }
  }
  return std::string(text, static_cast<size_t>(n));
}

}  // namespace

bool QvPeerProcess::StartThrough(const std::string& starter, const std::vector<std::string>& args) {
  const int conn = ConnectToStarter(starter);
  if (conn < 0) return false;
  int fds[2];
  const std::string request = StartRequest(args);
  if (request.empty() || pipe2(fds, O_CLOEXEC) != 0) {
    close(conn);
    return false;
  }
  const bool sent = SendWithDescriptors(conn, request, {fds[1], STDERR_FILENO});
  close(fds[1]);
  int pidfd = -1;
  const std::string answer = sent ? ReceiveAnswer(conn, &pidfd) : std::string();
  int pid = -1;
  if (pidfd < 0 || std::sscanf(answer.c_str(), "pid %d", &pid) != 1) {
    if (!answer.empty()) std::fprintf(stderr, "the starter at %s: %s\n", starter.c_str(), answer.c_str());
    if (pidfd >= 0) close(pidfd);
    close(fds[0]);
    close(conn);
    return false;
  }
  pid_ = pid;
  pidfd_ = pidfd;
  starter_ = conn;
  out_ = fds[0];
  return true;
}

bool QvPeerProcess::WriteInput(const std::string& text) {
  // A child that has gone must fail the write, not end the test with SIGPIPE.
  static const bool ignore_sigpipe = signal(SIGPIPE, SIG_IGN) != SIG_ERR;
  (void)ignore_sigpipe;
  for (size_t written = 0; written < text.size();) {
    const ssize_t n = in_ < 0 ? -1 : write(in_, text.data() + written, text.size() - written);
    if (n <= 0) return false;
    written += static_cast<size_t>(n);
  }
  return true;
}

std::string QvPeerProcess::WaitForLine(const std::string& prefix, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + Scaled(timeout);
  // The last line of an output that ended is matched before giving up.
  for (bool open = true;;) {
    while (scanned_ < lines_.size()) {
      const std::string& line = lines_[scanned_++];
      if (line.compare(0, prefix.size(), prefix) == 0) return line.substr(prefix.size());
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!open || left.count() <= 0) return {};
    open = Read(left);
  }
}

bool QvPeerProcess::Read(std::chrono::milliseconds wait) {
  if (out_ < 0) return false;
  pollfd p{out_, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return true;
  char buf[4096];
  ssize_t n = read(out_, buf, sizeof buf);
  if (n <= 0) {
    close(out_);
    out_ = -1;
    if (!pending_.empty()) lines_.push_back(std::move(pending_));
    pending_.clear();
    return false;
  }
  pending_.append(buf, static_cast<size_t>(n));
  size_t nl;
  while ((nl = pending_.find('\n')) != std::string::npos) {
    lines_.push_back(pending_.substr(0, nl));
    pending_.erase(0, nl + 1);
  }
  return true;
}

int QvPeerProcess::Stop() {
  int status = -1;
  if (pidfd_ >= 0) {
    status = StopStarted();
  } else if (pid_ > 0) {
    kill(-pid_, SIGTERM);
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (pid_ > 0) {
      kill(-pid_, SIGKILL);
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }
  if (out_ >= 0) {
    close(out_);
    out_ = -1;
  }
  CloseInput();
  return status;
}

int QvPeerProcess::StopStarted() {
  SignalProcess(pidfd_, SIGTERM);
  // The descriptor turns readable as the child ends.
  pollfd p{pidfd_, POLLIN, 0};
  if (poll(&p, 1, 1000) == 0) {
    SignalProcess(pidfd_, SIGKILL);
    poll(&p, 1, -1);
  }
  // The starter reaps it and reports its status, then closes the connection
  // (or has ended, which closed it).
  int status = -1;
  char text[64];
  const ssize_t n = recv(starter_, text, sizeof text - 1, 0);
  if (n > 0) {
    text[n] = '\0';
    if (std::sscanf(text, "status %d", &status) != 1) status = -1;
  }
  close(pidfd_);
  close(starter_);
  pidfd_ = starter_ = -1;
  pid_ = -1;
  return status;
}

void QvPeerProcess::CloseInput() {
  if (in_ >= 0) {
    close(in_);
    in_ = -1;
  }
}

namespace {

// The folders this process made, removed as it exits once all its tests
// passed. Left behind by a forked child, which shares the list.
struct MadeFolders {
  std::mutex mutex;
  pid_t owner = getpid();
  std::vector<boost::filesystem::path> folders;
};

MadeFolders& Made() {
  // Never destroyed: it is read at exit.
  static MadeFolders* made = new MadeFolders;
  return *made;
}

}  // namespace

void RemoveTempDirsOfPassedTests() {
  if (!::testing::UnitTest::GetInstance()->Passed()) return;
  MadeFolders& made = Made();
  std::lock_guard<std::mutex> lock(made.mutex);
  if (made.owner != getpid()) return;
  for (const boost::filesystem::path& dir : made.folders) {
    boost::system::error_code error;
    boost::filesystem::remove_all(dir, error);
    if (error) std::fprintf(stderr, "%s was not removed: %s\n", dir.c_str(), error.message().c_str());
  }
}

namespace {

// The folders of this name that earlier processes of the test left: a failed
// test's, once looked at, or a killed one's, which never ran its exit.
void RemoveFoldersOfEndedProcesses(const boost::filesystem::path& parent, const std::string& name) {
  boost::system::error_code error;
  for (boost::filesystem::directory_iterator entry(parent, error), end; !error && entry != end; entry.increment(error)) {
    const std::string folder = entry->path().filename().string();
    if (folder.compare(0, name.size() + 1, name + "-") != 0) continue;
    const std::string number = folder.substr(name.size() + 1);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(number));
    if (pid == getpid() || (kill(pid, 0) != 0 && errno == ESRCH)) boost::filesystem::remove_all(entry->path(), error);
  }
}

}  // namespace

std::string MakeTempDir(const std::string& name) {
  const char* home = std::getenv("QV_TEST_HOME");
  boost::filesystem::path base = home ? home : boost::filesystem::temp_directory_path().string();
  boost::filesystem::path dir = base / "tmp" / (name + "-" + std::to_string(getpid()));
  RemoveFoldersOfEndedProcesses(dir.parent_path(), name);
  boost::filesystem::create_directories(dir);
  MadeFolders& made = Made();
  std::lock_guard<std::mutex> lock(made.mutex);
  if (made.folders.empty()) std::atexit(RemoveTempDirsOfPassedTests);
  made.folders.push_back(dir);
  return dir.string();
}

}  // namespace qvtest
