// Keeps the occurrences of the signed-in user's recurring meetings as user
// boards of their own. Main thread only.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "core/json/JsonValuePtr.h"

class CQVUserBoard;
using CQVUserBoardPtr = std::shared_ptr<CQVUserBoard>;

class IPeriodicMeetHandler {
 public:
  // Appends to result (never cleared) the plain meets, then the occurrences
  // of the recurring ones that fall in [from, to], made where missing.
  virtual void RetrieveDurationMeets(uint64_t from, uint64_t to, std::list<CQVUserBoardPtr>& meets,
                                     std::list<CQVUserBoardPtr>& recurring_meets,
                                     std::list<CQVUserBoardPtr>& result) = 0;
  // A recurring meet the user's update created, changed or deleted; each
  // appends its "meets" list changes to responses.
  virtual void OnMeetObjectCreated(CQVUserBoardPtr meet, std::vector<JsonValuePtr>& responses) = 0;
  virtual void OnMeetObjectUpdated(CQVUserBoardPtr meet, std::vector<JsonValuePtr>& responses) = 0;
  virtual void OnMeetObjectDeleted(CQVUserBoardPtr meet, std::vector<JsonValuePtr>& responses) = 0;
  virtual ~IPeriodicMeetHandler() = default;
};
