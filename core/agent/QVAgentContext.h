// What the agent objects reach of the core: the signed-in user's state and
// the agent entries among the user's items. Main thread only.
#pragma once

#include <memory>
#include <string>

class CQVAgentEntry;

namespace qvagent {

bool IsUserOnline();
// The agent entry among the signed-in user's items; null when the id names
// none, or something else.
std::shared_ptr<CQVAgentEntry> FindEntry(const std::string& item_id);

}  // namespace qvagent
