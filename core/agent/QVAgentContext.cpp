/*
 * Looks up the online state and agent entries through the current host and signed-in user, giving
 * false or null when either is absent.
 */
#include "core/agent/QVAgentContext.h"

#include "core/agent/CQVAgentEntry.h"
#include "core/interfaces/IQVObjectHost.h"
#include "core/user/CQVUser.h"
#include "core/user/IQVUserLookup.h"

namespace qvagent {

bool IsUserOnline() {
  IQVObjectHost* manager = IQVObjectHost::Current();
  return manager && manager->IsUserOnline();
}

std::shared_ptr<CQVAgentEntry> FindEntry(const std::string& item_id) {
  std::shared_ptr<CQVUser> user = IQVUserLookup::SignedInUser();
  // The cast gives null for items of another class.
  return user ? std::dynamic_pointer_cast<CQVAgentEntry>(user->GetItemObject(item_id)) : nullptr;
}

}  // namespace qvagent
