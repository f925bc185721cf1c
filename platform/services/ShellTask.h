// Shell command lines run through /bin/sh -c, with standard input the null
// device.
#pragma once

#include <string>
#include <vector>

class ShellTask {
 public:
  // The program and arguments that run the command line.
  static std::vector<std::string> taskForShellCommand(const std::string& command);
  // Runs the command and answers its standard output and standard error (one
  // pipe) as text once every writer has closed it.
  static std::string executeShellCommandSynchronously(const std::string& command);
  // Starts the command and returns at once; the process is reaped when it
  // ends, so none is left as a zombie. False when it could not be started.
  static bool executeShellCommandAsynchronously(const std::string& command);
  // The same for any program and arguments; the exit status (as waitpid
  // reports it) goes to done, on the reaping thread, when given.
  static bool spawnDetached(const std::vector<std::string>& argv, void (*done)(int status) = nullptr);
};
