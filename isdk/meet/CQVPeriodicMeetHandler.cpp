/*
 * Expands recurring meetings into single occurrences within a period and keeps the items stored
 * with the user in step with their series. RetrieveDurationMeets answers a query for a period and
 * makes what is missing, while the created, updated and deleted calls turn a change of a series
 * into responses for the subscribers of the meets list. They share m_occurrences, whose ids lead
 * to the stored items, so an occurrence has to be indexed there to be found again for removal.
 */
#include "meet/CQVPeriodicMeetHandler.h"

#include <algorithm>

#include "QvTracerClient.h"
#include "base/CCacheUtil.h"
#include "base/CQVObjectUtility.h"
#include "base/Singleton.h"
#include "group/CQVUserBoard.h"
#include "net/CQVSDKCore.h"
#include "objects/QVObjectMgr.h"
#include "user/CQVUser.h"
#include "user/UserListNames.h"

namespace {

constexpr int32_t kOccurrenceObjectType = 100;

// Null without an object manager as well as without a user, so callers test only the result.
std::shared_ptr<CQVUser> SignedInUser() {
  QVObjectMgr* manager = quorvel::Singleton<QVObjectMgr>::Instance();
  return manager ? manager->GetCurrentUser() : nullptr;
}

// An occurrence lasts as long as the series' own first meeting; a first
// meeting that ends before it starts gives occurrences without length
// rather than ends far in the future.
uint64_t Duration(uint64_t start, uint64_t end) { return end > start ? end - start : 0; }

}  // namespace

CQVPeriodicMeetHandler::CQVPeriodicMeetHandler(quorvel::internal_sdk_core::CQVSDKCore* core) : m_pCore(core) {
  QV_LOG_INFO("");
}

CQVPeriodicMeetHandler::~CQVPeriodicMeetHandler() { QV_LOG_INFO(""); }

// The same series and start must give the same id each time: RetrieveDurationMeets recognises an
// occurrence it made earlier by building its id again.
std::string CQVPeriodicMeetHandler::OccurrenceId(uint64_t series_sequence, uint64_t start) {
  return CCacheUtil::MakePrefixedSequenceObjectId(series_sequence, start, kOccurrenceObjectType);
}

// Callers check the series for null first. An empty time zone fails the check too, as the core
// needs all three values.
bool CQVPeriodicMeetHandler::HasRule(const CQVUserBoardPtr& series) {
  if (!series->GetRecurringMeetRRuleString().empty() && series->GetRecurringMeetDTStart() != 0 &&
      !series->GetRecurringMeetTimezone().empty()) {
    return true;
  }
  QV_LOG_ERROR("invalid recurring meet userboard [sequence = %llu], no rrule or dtstart found",
               static_cast<unsigned long long>(series->GetSequence()));
  return false;
}

// The set puts the starts in ascending order without duplicates. Without a core it stays empty,
// which callers treat as a series with no further occurrences.
std::set<uint64_t> CQVPeriodicMeetHandler::Occurrences(const CQVUserBoardPtr& series, uint64_t from,
                                                       uint64_t to) const {
  std::set<uint64_t> starts;
  if (m_pCore) {
    m_pCore->GetRecurrenceEvents(series->GetRecurringMeetTimezone(), series->GetRecurringMeetDTStart(),
                                 series->GetRecurringMeetRRuleString(), from, to, &starts);
  }
  return starts;
}

void CQVPeriodicMeetHandler::RetrieveDurationMeets(uint64_t from, uint64_t to, std::list<CQVUserBoardPtr>& meets,
                                                   std::list<CQVUserBoardPtr>& recurring_meets,
                                                   std::list<CQVUserBoardPtr>& result) {
  result.insert(result.end(), meets.begin(), meets.end());
  const std::shared_ptr<CQVUser> user = SignedInUser();
  for (const CQVUserBoardPtr& series : recurring_meets) {
    if (!series) continue;
    const uint64_t start = series->GetScheduledStartTime();
    const uint64_t end = series->GetScheduledEndTime();
    if (start == 0 || end == 0) {
      QV_LOG_ERROR("illegal meet start/end time");
      continue;
    }
    if (from <= start && start <= to) result.push_back(series);
    const uint64_t sequence = series->GetSequence();
    auto indexed = m_occurrences.find(sequence);
    std::set<std::string> known = indexed == m_occurrences.end() ? std::set<std::string>() : indexed->second;
    if (!HasRule(series)) continue;
    const uint64_t length = Duration(start, end);
    // With a first meeting from 1000 to 1600 and a period of 500 to 5000, the rule is expanded
    // from 1600 on, and a start at 2000 gives an occurrence from 2000 to 2600.
    for (uint64_t at : Occurrences(series, std::max(from, end), to)) {
      // The first meeting is represented by the series itself, and starts outside the period are
      // dropped whatever the core returned.
      if (at == start || at < from || at > to) continue;
      const std::string id = OccurrenceId(sequence, at);
      CQVUserBoardPtr occurrence;
      if (known.count(id)) {
        occurrence = user ? user->FindUserBoardItem(id) : nullptr;
      } else {
        known.insert(id);
        m_occurrences[sequence] = known;
      }
      // Reached for a new id and for an indexed one whose item the user no longer has. Without a
      // user the occurrence is made for this result but not stored.
      if (!occurrence) {
        occurrence = series->CreateRecurringInstance(id, at, at + length, series);
        if (user) user->SaveUserBoardItem(id, occurrence);
      }
      result.push_back(occurrence);
    }
  }
}

void CQVPeriodicMeetHandler::OnMeetObjectCreated(CQVUserBoardPtr meet, std::vector<JsonValuePtr>& responses) {
  QV_LOG_INFO("");
  const std::shared_ptr<CQVUser> user = SignedInUser();
  if (!user) {
    QV_LOG_ERROR("user not logged in");
    return;
  }
  if (!meet || !meet->IsRecurringMeet()) return;
  const uint64_t sequence = meet->GetSequence();
  const uint64_t start = meet->GetScheduledStartTime() ? meet->GetScheduledStartTime() : meet->GetMeetStartTime();
  const uint64_t end = meet->GetScheduledEndTime() ? meet->GetScheduledEndTime() : meet->GetMeetEndTime();
  const uint64_t from = user->GetDurationMeetsStart();
  const uint64_t to = user->GetDurationMeetsEnd();
  if (!HasRule(meet) || from == 0 || to == 0) return;
  const std::set<uint64_t> starts = Occurrences(meet, std::max(from, meet->GetScheduledEndTime()), to);
  if (starts.empty()) return;
  const uint64_t length = Duration(start, end);
  std::set<std::string> made;
  CQVObjectUpdateItem<CQVUserBoardPtr> update;
  for (uint64_t at : starts) {
    if (at == start || at < from || at > to) continue;
    const std::string id = OccurrenceId(sequence, at);
    made.insert(id);
    // The set starts empty, so this replaces the ids indexed for the series before.
    // OnMeetObjectUpdated therefore has the old occurrences deleted before it comes here.
    m_occurrences[sequence] = made;
    CQVUserBoardPtr occurrence = meet->CreateRecurringInstance(id, at, at + length, meet);
    user->SaveUserBoardItem(id, occurrence);
    update.newItems.push_back(occurrence);
  }
  const QVJsonRequestMap subscribers = user->GetMeetsSubscribers();
  CQVObjectUtility::BuildUserBoardUpdateResponses(qvuser::kMeetsList, update, subscribers, responses);
}

void CQVPeriodicMeetHandler::OnMeetObjectUpdated(CQVUserBoardPtr meet, std::vector<JsonValuePtr>& responses) {
  QV_LOG_INFO("CQVPeriodicMeetHandler::OnMeetObjectUpdated");
  if (!SignedInUser()) {
    QV_LOG_ERROR("user not logged in");
    return;
  }
  if (!meet) return;
  const bool known = m_occurrences.count(meet->GetSequence()) != 0;
  const bool live = meet->IsRecurringMeet() && !meet->IsMeetEnded();
  // Deletion comes first: it needs the old ids, which creation replaces, and an occurrence whose
  // start has not changed would otherwise be removed right after it was made. A series that has
  // ended or no longer recurs is only deleted.
  if (known) OnMeetObjectDeleted(meet, responses);
  if (live) OnMeetObjectCreated(meet, responses);
}

void CQVPeriodicMeetHandler::OnMeetObjectDeleted(CQVUserBoardPtr meet, std::vector<JsonValuePtr>& responses) {
  QV_LOG_INFO("");
  const std::shared_ptr<CQVUser> user = SignedInUser();
  if (!user) {
    QV_LOG_ERROR("user not logged in");
    return;
  }
  if (!meet) return;
  CQVObjectUpdateItem<CQVUserBoardPtr> update;
  auto indexed = m_occurrences.find(meet->GetSequence());
  if (indexed != m_occurrences.end()) {
    for (const std::string& id : indexed->second) {
      CQVUserBoardPtr occurrence = user->FindUserBoardItem(id);
      if (!occurrence) continue;
      // The update holds on to the item so that it can still be reported once the user has dropped
      // it.
      update.deletedItems.push_back(occurrence);
      user->RemoveItemObject(occurrence);
    }
    m_occurrences.erase(indexed);
  }
  const QVJsonRequestMap subscribers = user->GetMeetsSubscribers();
  CQVObjectUtility::BuildUserBoardUpdateResponses(qvuser::kMeetsList, update, subscribers, responses);
}
