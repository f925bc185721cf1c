// The names of the local files that stored requests send: the last path
// component of every text they hold, in their JSON requests (decoded: the
// compact writer escapes every letter beyond ASCII) and in the requests built
// from them. A copy in the temporary folder is kept by its name, however the
// request wrote its path (the resource manager finds a file there by name).
#pragma once

#include <set>
#include <string>

class CacheObject;

namespace QVStoredRequestFiles {

// Adds the names of the offline object's stored requests to names.
void AddNames(const CacheObject& offline, std::set<std::string>& names);

}  // namespace QVStoredRequestFiles
