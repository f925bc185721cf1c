// What the agent objects reach of the core: the signed-in user, whose items
// they are, and the user's state. Main thread only.
#pragma once

#include <memory>
#include <string>

class CQVAgentEntry;
class CQVUser;

namespace qvagent {

// Null when nobody is signed in (or there is no object manager).
std::shared_ptr<CQVUser> CurrentUser();
bool IsUserOnline();
// The agent entry among the signed-in user's items; null when the id names
// none, or something else.
std::shared_ptr<CQVAgentEntry> FindEntry(const std::string& item_id);

}  // namespace qvagent
