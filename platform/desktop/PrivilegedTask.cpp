/*
 * Runs a program as root through pkexec and blocks until it has ended; the arguments go as
 * separate words, so no shell parses them.
 */
#include "PrivilegedTask.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "QvTracerClient.h"

extern char** environ;

// Returned by reference, so a caller can set another path before launching.
std::string& PrivilegedTask::pkexecPath() {
  static std::string path = "/usr/bin/pkexec";
  return path;
}

bool PrivilegedTask::launchWithRootPrivilege(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {pkexecPath(), program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers lead into words, which must stay unchanged until the spawn.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    QV_LOG_ERROR("Error Creating Initial Authorization: %d", errno);
    return false;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal counts as -1, hence as failure.
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code == kNotAuthorized || code == kAuthenticationFailed) {
    QV_LOG_ERROR("Copy Rights Unsuccessful: %d", code);
    return false;
  }
  return code == 0;
}
