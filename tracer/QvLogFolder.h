// Where the logs live and how old ones go away.
#pragma once

#include <ctime>
#include <string>

// The user's home folder: $HOME, else the password database; "" when neither knows.
std::string getUserHome();

// $XDG_STATE_HOME/Quorvel, or ~/.local/state/Quorvel when the variable is unset
// or not an absolute path; "" without a home folder.
std::string GetLogFolder();

// Creates folder and its missing parents with mode 0700 and makes sure the
// folder itself is 0700 when it is this user's own (not a link: what a link
// names keeps its mode). Returns false when it does not exist afterwards.
bool MakeLogFolder(const std::string& folder);

// Removes the entries of folder (one level) whose names contain prefix and
// whose modification time is more than 259,200 whole seconds before now (the
// wall clock). Errors are ignored: the clean-up never stops a log from opening.
void clean3DayOldLogFile(const std::string& folder, const char* prefix, const timespec& now);
