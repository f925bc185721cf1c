// The signed-in user's handler of recurring meetings: it expands each series'
// recurrence rule through the core and keeps the occurrences, which the user
// owns, indexed by series.
//
// Owned by the user object. Main thread only. The core must outlive it.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "meet/IPeriodicMeetHandler.h"

namespace quorvel::internal_sdk_core {
class CQVSDKCore;
}

class CQVPeriodicMeetHandler : public IPeriodicMeetHandler {
 public:
  explicit CQVPeriodicMeetHandler(quorvel::internal_sdk_core::CQVSDKCore* core);
  void RetrieveDurationMeets(uint64_t from, uint64_t to, std::list<CQVUserBoardPtr>& meets,
                             std::list<CQVUserBoardPtr>& recurring_meets,
                             std::list<CQVUserBoardPtr>& result) override;
  void OnMeetObjectCreated(CQVUserBoardPtr meet, std::vector<JsonValuePtr>& responses) override;
  void OnMeetObjectUpdated(CQVUserBoardPtr meet, std::vector<JsonValuePtr>& responses) override;
  void OnMeetObjectDeleted(CQVUserBoardPtr meet, std::vector<JsonValuePtr>& responses) override;
  ~CQVPeriodicMeetHandler() override;

 private:
  quorvel::internal_sdk_core::CQVSDKCore* m_pCore;  // not owned
  // Series sequence -> ids of the occurrences made for it.
  std::map<uint64_t, std::set<std::string>> m_occurrences;
};
