/*
 * Builds the argument list for a shell that swaps two folders, spawns that shell and turns the way
 * it ended into one number.
 */
#include "app/upgrade/QVFolderSwap.h"

#include <errno.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

// $1 the new folder, $2 the folder replaced.
constexpr char kSwapScript[] =
    "set -e\n"
    "stage=$(mktemp -d -- \"$2.upgrade-XXXXXX\")\n"
    "cp -R -- \"$1\" \"$stage/new\"\n"
    "if [ -e \"$2\" ] || [ -L \"$2\" ]; then mv -- \"$2\" \"$stage/old\"; fi\n"
    "mv -- \"$stage/new\" \"$2\"\n"
    "rm -Rf -- \"$stage\"";

}  // namespace

std::vector<std::string> QVFolderSwap::arguments(const std::string& source, const std::string& target) {
  // The word after the script becomes the shell's $0, so source and target arrive as $1 and $2.
  return {"-c", kSwapScript, "", source, target};
}

int QVFolderSwap::runAsUser(const std::string& source, const std::string& target) {
  std::vector<std::string> argv = {kShell};
  for (const std::string& argument : arguments(source, target)) argv.push_back(argument);
  std::vector<char*> words;
  // words points into argv's strings, so argv must stay unchanged until the spawn.
  for (std::string& word : argv) words.push_back(word.data());
  words.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, words[0], nullptr, nullptr, words.data(), environ) != 0) return -1;
  int status = 0;
  // A wait broken off by a signal starts again, as the child has not ended yet.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
