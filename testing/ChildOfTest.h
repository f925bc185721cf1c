// Child processes that end with the test that started them. A runner kills a
// test at its time limit, and then no destructor of the test ends what it
// started: each child asks for SIGTERM when its parent ends. The kernel sends
// it when the thread that forked the child ends, so a test starts children
// from its main thread, or from a thread that outlives them.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace qvtest {

// In a child between fork and exec (async-signal-safe): asks for SIGTERM when
// the parent, whose pid it had before the fork, ends. False when the parent
// had already ended before the request.
inline bool EndWithParent(pid_t parent) {
  return prctl(PR_SET_PDEATHSIG, SIGTERM) == 0 && getppid() == parent;
}

// Starts program with argv (its own argv[0] first, then a null) and envp
// (this process's environment when null) as a child that ends with the
// thread that starts it. Returns its pid, or -1 when it could not fork; a
// program that cannot run ends with status 127.
inline pid_t StartChild(const char* program, char* const argv[], char* const envp[] = nullptr) {
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    if (EndWithParent(parent)) {
      if (envp) {
        execve(program, argv, envp);
      } else {
        execv(program, argv);
      }
    }
    _exit(127);
  }
  return pid;
}

// Removes path once this process ends, however it ends: a runner kills a test
// at its limit with SIGKILL, and then no exit handler runs. A shell reads a
// pipe whose only writer is this process and removes path at the pipe's end.
// It is a grandchild, left to the system's reaper at once, as a runner that
// kills a test also kills the processes it finds below it. False when it
// could not start.
inline bool RemoveWhenThisProcessEnds(const std::string& path) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  const pid_t child = fork();
  if (child == 0) {
    // The shell keeps none of the test's files open (a pipe whose end a
    // test waits for, the runner's output) but the pipe.
    const int null = open("/dev/null", O_RDWR);
    if (fork() == 0 && null >= 0 && dup2(fds[0], STDIN_FILENO) == STDIN_FILENO &&
        dup2(null, STDOUT_FILENO) == STDOUT_FILENO && dup2(null, STDERR_FILENO) == STDERR_FILENO &&
        close_range(3, ~0U, 0) == 0) {
      execl("/bin/sh", "sh", "-c", "read -r _; rm -rf -- \"$1\"", "sh", path.c_str(), nullptr);
    }
    _exit(0);
  }
  close(fds[0]);
  if (child < 0) {
    close(fds[1]);
    return false;
  }
  waitpid(child, nullptr, 0);
  // Kept open, and closed on exec: only this process holds the write end.
  return true;
}

}  // namespace qvtest
