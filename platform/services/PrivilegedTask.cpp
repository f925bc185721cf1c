/*
 * Builds an argument vector with pkexec first, spawns it without a shell and blocks until it ends.
 * Success means exit status 0.
 */
#include "platform/services/PrivilegedTask.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "base/QvTracerClient.h"

extern char** environ;

std::string& PrivilegedTask::pkexecPath() {
  static std::string path = "/usr/bin/pkexec";
  return path;
}

bool PrivilegedTask::launchWithRootPrivilege(const std::string& program, const std::vector<std::string>& arguments,
                                             int* status) {
  int ignored = -1;
  int& code = status ? *status : ignored;
  // Set first, so a failed spawn leaves -1.
  code = -1;
  std::vector<std::string> words = {pkexecPath(), program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers refer into words, which must not change from here on.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    QV_LOG_ERROR("Error Creating Initial Authorization: %d", errno);
    return false;
  }
  int waited = 0;
  // A signal may interrupt the wait; it is then resumed.
  while (waitpid(pid, &waited, 0) < 0 && errno == EINTR) {
  }
  code = WIFEXITED(waited) ? WEXITSTATUS(waited) : -1;
  if (code != 0) QV_LOG_ERROR("Copy Rights Unsuccessful: %d", code);
  return code == 0;
}
