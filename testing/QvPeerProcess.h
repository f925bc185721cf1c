// A program we did not write (a Python server, openssl s_server, tinyproxy, ...)
// run as a child process for the length of a test. Its standard output is read
// line by line so a test can wait for the line that says it is ready.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace qvtest {

class QvPeerProcess {
 public:
  QvPeerProcess() = default;
  // Stops the child (SIGTERM, then SIGKILL after a second) and reaps it.
  ~QvPeerProcess();
  QvPeerProcess(const QvPeerProcess&) = delete;
  QvPeerProcess& operator=(const QvPeerProcess&) = delete;

  // Starts argv[0] (looked up on PATH) with its standard output on a pipe and its
  // standard error passed through; with_input, also its standard input on a
  // pipe that WriteInput writes to (else it shares the test's). Returns false
  // when it could not be started. The child is sent SIGTERM when the thread
  // that started it ends (the test's main thread: the test process), also
  // when the test is killed.
  bool Start(const std::vector<std::string>& argv, bool with_input = false);
  // Asks the starter that listens at the socket starter (a process that has
  // the program loaded and forks it for each start, testing/server/starter.py)
  // to start it with args, its standard output on a pipe and its standard
  // error the test's. Returns false when no starter answers: the caller then
  // starts the program itself. The starter ends the child when this process
  // ends.
  bool StartThrough(const std::string& starter, const std::vector<std::string>& args);

  // Writes text to the child's standard input (started with_input); false
  // when it could not all be written.
  bool WriteInput(const std::string& text);
  // Closes the child's standard input, so it reads its end.
  void CloseInput();

  // Reads output lines until one starts with prefix and returns the rest of it;
  // empty when the child ended or the time ran out first. Each line is matched
  // once: a second wait looks only at the lines after the last match.
  std::string WaitForLine(const std::string& prefix,
                          std::chrono::milliseconds timeout = std::chrono::seconds(20));

  // Takes in what the child prints within wait (not scaled: a pace, not a
  // deadline), at most one read's worth; false once its output has ended.
  bool Read(std::chrono::milliseconds wait);

  // Every line read so far.
  const std::vector<std::string>& Lines() const { return lines_; }

  // Sends SIGTERM and waits; returns the exit status as waitpid reports it
  // (-1 when a starter that started the child ended first).
  int Stop();
  int Pid() const { return pid_; }

 private:
  int StopStarted();

  int pid_ = -1;
  // A child forked by a starter: its process descriptor, and the connection
  // the starter reports its end on (and ends it when closed).
  int pidfd_ = -1;
  int starter_ = -1;
  int out_ = -1;
  int in_ = -1;
  std::string pending_;
  size_t scanned_ = 0;
  std::vector<std::string> lines_;
};

// A fresh empty folder below the test's own home, removed as the program
// exits once all its tests passed: a failed test's folders stay for a look
// until the next run of the test makes one of that name.
std::string MakeTempDir(const std::string& name);
// What the program's exit does for MakeTempDir, for a program that ends
// without it (std::_Exit).
void RemoveTempDirsOfPassedTests();

// The Debian interpreter, which has the Python peers' packages.
inline const char* kPython = "/usr/bin/python3";

}  // namespace qvtest
