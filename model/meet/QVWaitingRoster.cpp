// When two waiting entries are the same person.
#include "model/meet/QVWaitingRoster.h"

bool QVWaitingRoster::isEqual(const QVEntryBase* other) const {
  // A null other also fails this cast, so it counts as a different person. So does a plain session
  // roster, even with the same roster id.
  const auto* waiting = dynamic_cast<const QVWaitingRoster*>(other);
  if (!waiting) return false;
  if (waiting == this || rosterId() == waiting->rosterId()) return true;
  const auto same = [](const std::string& mine, const std::string& theirs) { return !mine.empty() && mine == theirs; };
  return same(email(), waiting->email()) || same(userId(), waiting->userId());
}
