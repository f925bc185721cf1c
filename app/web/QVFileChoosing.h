// What a page gets from the files the user chose for it: nothing when any
// choice is larger than the user's limit (the message says the limit in MB),
// else each path, a folder as the zip file of its contents in a temporary
// folder. A folder whose zip could not be written is left out (logged), so the
// page never gets a missing file. Every chosen name goes to the page as it is:
// this web engine takes names outside ASCII, so nothing copies such files to
// plain names or uploads them beside the page. Main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QVFileChoosing {
 public:
  struct Answer {
    std::vector<std::string> paths;
    // The limit message when the choice was refused.
    std::optional<std::string> refusal;
  };

  static Answer answerForPaths(const std::vector<std::string>& paths, uint64_t limit, const std::string& tempFolder);
  // tempFolder/<folder name>.zip (a free name), or none when not written.
  static std::optional<std::string> archiveFolder(const std::string& folder, const std::string& tempFolder);
  static std::string limitMessage(uint64_t limit);
  // This process's own temporary folder (0700, removed when the process
  // ends), where the zips go: no other user can read them or plant a link
  // where one is written. Empty when it could not be made.
  static std::string privateTemporaryFolder();
};
