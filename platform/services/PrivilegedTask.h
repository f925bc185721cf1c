// Runs a program with administrator rights after the desktop's authentication
// dialog (pkexec). Arguments are passed as they are (UTF-8), each one word.
#pragma once

#include <string>
#include <vector>

class PrivilegedTask {
 public:
  // Runs program with arguments as the administrator and waits for it; false
  // when the authentication was refused or dismissed, or the program could not
  // run or ended with another status than 0 (logged with pkexec's status,
  // which goes to *status when given; -1 when nothing ran).
  static bool launchWithRootPrivilege(const std::string& program, const std::vector<std::string>& arguments,
                                      int* status = nullptr);
  // The authentication agent's front end; tests point it at a stand-in.
  static std::string& pkexecPath();

  // pkexec's statuses for a refused or dismissed authentication.
  static constexpr int kNotAuthorized = 126;
  static constexpr int kAuthenticationFailed = 127;
};
