// The signed-in user's handler of recurring meetings: it expands each series'
// recurrence rule through the core into occurrences, which the user keeps
// among its items, and remembers per series the ids of those it made.
//
// Owned by the user object. Main thread only. The core must outlive it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "core/interfaces/IQVRecurrenceExpander.h"
#include "core/user/IPeriodicMeetHandler.h"

class CQVPeriodicMeetHandler : public IPeriodicMeetHandler {
 public:
  explicit CQVPeriodicMeetHandler(IQVRecurrenceExpander* core);
  void RetrieveDurationMeets(uint64_t from, uint64_t to, std::list<CQVUserBoardPtr>& meets,
                             std::list<CQVUserBoardPtr>& recurring_meets,
                             std::list<CQVUserBoardPtr>& result) override;
  void OnMeetObjectCreated(CQVUserBoardPtr meet, std::vector<JsonValuePtr>& responses) override;
  void OnMeetObjectUpdated(CQVUserBoardPtr meet, std::vector<JsonValuePtr>& responses) override;
  void OnMeetObjectDeleted(CQVUserBoardPtr meet, std::vector<JsonValuePtr>& responses) override;
  ~CQVPeriodicMeetHandler() override;

  // A server's rule may repeat every minute or second for years. Each series
  // lists at most this many occurrences, and one window at most the second
  // figure over all its series; what lies beyond is not made.
  static constexpr size_t kMaxOccurrencesPerSeries = 1000;
  static constexpr size_t kMaxOccurrencesPerCall = 10000;

  // The item id of the occurrence of the series at start.
  static std::string OccurrenceId(uint64_t series_sequence, uint64_t start);

 private:
  // Whether the series has a rule, a start of series and a time zone; logs
  // when not.
  static bool HasRule(const CQVUserBoardPtr& series);
  // Hands visit the start times of the series' rule in [from, to] but
  // own_start, ascending, as the model layer expands them behind the core, at
  // most limit of them (logged when reached); returns how many it handed.
  size_t VisitOccurrences(const CQVUserBoardPtr& series, uint64_t own_start, uint64_t from, uint64_t to,
                          size_t limit, const std::function<void(uint64_t)>& visit) const;

  IQVRecurrenceExpander* m_pCore;  // not owned
  // Series sequence -> ids of the occurrences made for it.
  std::map<uint64_t, std::set<std::string>> m_occurrences;
};
