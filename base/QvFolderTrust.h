// Whether others than a user and the administrator can change what a folder
// path names: the one rule for every folder the client takes code or keys
// from (its modules, the upgrade's folders). No Qt, no logging: the tracing
// library is found by it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

// The first folder on the way from "/" down to folder (itself included) that
// is neither root's nor user's, or that its group or others may write, or that
// is no folder (a link included: each is opened relative to the one above it,
// never following a link); a relative path is answered whole. None when only
// user and the administrator can change what the path names, so that a path
// checked stays what it was. why, when given, receives what makes the folder
// found so, in words to follow its path: "may be changed by its group", "may
// be changed by others", "may be changed by its group and by others",
// "belongs to user 1001", "is a link or no folder", "is a relative path".
std::optional<std::string> QvChangeableByOthers(const std::string& folder, uid_t user,
                                                std::string* why = nullptr);

// The same walk, but a folder on the way (not folder itself) of root's or
// user's with the sticky bit (as /tmp) is passed through: others may add entries there, but neither rename
// nor remove one they do not own, so below it the path still names what user
// and the administrator made. For a folder that is found, not made for a
// purpose of its own: the build's modules beside its test programs.
std::optional<std::string> QvReplaceableByOthers(const std::string& folder, uid_t user,
                                                 std::string* why = nullptr);
