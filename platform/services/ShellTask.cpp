#include "platform/services/ShellTask.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "base/QvTracerClient.h"

extern char** environ;

namespace {

// Spawns argv with standard input the null device and, when output >= 0,
// standard output and standard error on it; -1 when it could not start.
pid_t Spawn(const std::vector<std::string>& argv, int output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (output >= 0) {
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
  }
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // The program is looked up on PATH, as a shell would: "xdg-open" and the
  // bare names of desktop entries' Exec lines.
  const int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) {
    QV_LOG_ERROR("could not start [%s]: %d", argv[0].c_str(), failed);
    return -1;
  }
  return pid;
}

}  // namespace

std::vector<std::string> ShellTask::taskForShellCommand(const std::string& command) {
  return {"/bin/sh", "-c", command};
}

std::string ShellTask::executeShellCommandSynchronously(const std::string& command) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return std::string();
  const pid_t pid = Spawn(taskForShellCommand(command), pipe_fds[1]);
  close(pipe_fds[1]);
  std::string output;
  char buffer[4096];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof(buffer))) != 0;) {
    if (n > 0) output.append(buffer, static_cast<size_t>(n));
    else if (errno != EINTR) break;
  }
  close(pipe_fds[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  return output;
}

bool ShellTask::executeShellCommandAsynchronously(const std::string& command) {
  return spawnDetached(taskForShellCommand(command));
}

bool ShellTask::spawnDetached(const std::vector<std::string>& argv, void (*done)(int status)) {
  const pid_t pid = Spawn(argv, -1);
  if (pid <= 0) return false;
  std::thread([pid, done] {
    int status = -1;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (done) done(status);
  }).detach();
  return true;
}
