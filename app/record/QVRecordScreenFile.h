// Where a recording's movie goes: a name reserved in the resource temporary
// folder, which must be private (the movie is the user's screen). The folder
// is created 0700; an existing one must be a directory of this user, not a
// link, that neither the group nor others may write, and keeps its mode. The
// placeholder is created exclusively, 0600.
#pragma once

#include <optional>
#include <string>

namespace QVRecordScreenFile {

struct Reserved {
  // The placeholder that reserves the name (removed once the recorder owns it).
  std::string base;
  // base + ".mov".
  std::string movie;
};

// None, with the reason in "error", when the folder is not private or the
// name cannot be reserved.
std::optional<Reserved> reserve(const std::string& folder, const std::string& name, std::string& error);

}  // namespace QVRecordScreenFile
