/*
 * Expands recurring meets into one board entry per occurrence and reports entries made or removed
 * for changed meets to the subscribers of the meets list. VisitOccurrences asks the expander for
 * start times; its callers turn each into an id, create the entry from its series and save it with
 * the signed-in user. m_occurrences keeps the ids made for each series, keyed by the series'
 * sequence. Listing a window uses it to find entries again, and the deletion path uses it to know
 * which ones to remove, so ids and saved entries have to change together.
 */
#include "core/user/CQVPeriodicMeetHandler.h"

#include <algorithm>
#include <functional>
#include <limits>

#include "base/QvTracerClient.h"
#include "core/object/CQVObjectUtility.h"
#include "core/user/IQVSignedInUser.h"
#include "core/user/UserListNames.h"
#include "core/useritems/CQVUserBoard.h"
#include "core/util/CCacheUtil.h"

namespace {

constexpr int32_t kOccurrenceObjectType = 100;
// The expansion is asked in slices that double from an hour, so that a rule
// that repeats often stops at its cap after a short slice while a weekly one
// needs a dozen questions for a year.
constexpr uint64_t kFirstSliceMs = 3600000;

// A first meeting without both times, or one that ends before it starts,
// gives no occurrence a length.
bool HasValidSpan(uint64_t start, uint64_t end) {
  // Zero counts as a missing time. Equal times pass and give occurrences of no length.
  if (start != 0 && end != 0 && end >= start) return true;
  QV_LOG_ERROR("illegal meet start/end time");
  return false;
}

}  // namespace

// A null core is accepted: VisitOccurrences then visits nothing.
CQVPeriodicMeetHandler::CQVPeriodicMeetHandler(IQVRecurrenceExpander* core) : m_pCore(core) {
  QV_LOG_INFO("");
}

CQVPeriodicMeetHandler::~CQVPeriodicMeetHandler() { QV_LOG_INFO(""); }

// Built from the series and the start alone, so a later listing of the same start arrives at the
// same id and can find the entry again.
std::string CQVPeriodicMeetHandler::OccurrenceId(uint64_t series_sequence, uint64_t start) {
  return CCacheUtil::MakePrefixedSequenceObjectId(series_sequence, start, kOccurrenceObjectType);
}

// The expander is given all three values, so a series lacking one of them is not expanded.
bool CQVPeriodicMeetHandler::HasRule(const CQVUserBoardPtr& series) {
  if (!series->GetRecurringMeetRRuleString().empty() && series->GetRecurringMeetDTStart() != 0 &&
      !series->GetRecurringMeetTimezone().empty()) {
    return true;
  }
  QV_LOG_ERROR("invalid recurring meet userboard [sequence = %llu], no rrule or dtstart found",
               static_cast<unsigned long long>(series->GetSequence()));
  return false;
}

// Calls visit for at most "limit" starts from "from" to "to", both included, and returns how many
// it visited. own_start is left out and does not count, because the series entry itself stands for
// the first meeting.
size_t CQVPeriodicMeetHandler::VisitOccurrences(const CQVUserBoardPtr& series, uint64_t own_start, uint64_t from,
                                                uint64_t to, size_t limit,
                                                const std::function<void(uint64_t)>& visit) const {
  size_t visited = 0;
  uint64_t slice = kFirstSliceMs;
  for (uint64_t slice_from = from; m_pCore && slice_from <= to && visited < limit;) {
    // From 0 the slices are 0 to 3599999, then 3600000 to 10799999, and so on, without overlap.
    // Comparing the distance left, instead of adding first, keeps the sum from overflowing near
    // the end of the range.
    const uint64_t slice_to = to - slice_from < slice ? to : slice_from + slice - 1;
    std::set<uint64_t> starts;
    m_pCore->GetRecurrenceEvents(series->GetRecurringMeetTimezone(), series->GetRecurringMeetDTStart(),
                                 series->GetRecurringMeetRRuleString(), slice_from, slice_to, &starts);
    // Starts outside the slice are ignored, so one returned for two neighbouring slices is visited
    // only once.
    for (auto at = starts.lower_bound(slice_from); at != starts.end() && *at <= slice_to && visited < limit; ++at) {
      if (*at == own_start) continue;
      visit(*at);
      ++visited;
    }
    // Leaves before the step below, which would wrap to zero and start over if "to" were the
    // largest value.
    if (slice_to == to) break;
    slice_from = slice_to + 1;
    if (slice <= std::numeric_limits<uint64_t>::max() / 2) slice *= 2;
  }
  // Also true when the series has exactly "limit" occurrences, as nothing looks for a further one.
  if (visited == limit) {
    QV_LOG_WARN("recurring meet [sequence = %llu] listed up to its limit of %zu occurrences",
                static_cast<unsigned long long>(series->GetSequence()), limit);
  }
  return visited;
}

// Appends to result, without clearing it, the plain meets, then for each series its own entry if
// the first meeting starts in the window, followed by its occurrences. A series without a valid
// span adds nothing; one without a rule can still add its own entry.
void CQVPeriodicMeetHandler::RetrieveDurationMeets(uint64_t from, uint64_t to, std::list<CQVUserBoardPtr>& meets,
                                                   std::list<CQVUserBoardPtr>& recurring_meets,
                                                   std::list<CQVUserBoardPtr>& result) {
  result.insert(result.end(), meets.begin(), meets.end());
  const std::shared_ptr<IQVSignedInUser> user = IQVSignedInUser::Current();
  // Shared by all series in list order: what one uses up is missing for those after it.
  size_t budget = kMaxOccurrencesPerCall;
  for (const CQVUserBoardPtr& series : recurring_meets) {
    if (!series) continue;
    const uint64_t start = series->GetScheduledStartTime();
    const uint64_t end = series->GetScheduledEndTime();
    if (!HasValidSpan(start, end)) continue;
    if (from <= start && start <= to) result.push_back(series);
    if (!HasRule(series)) continue;
    if (budget == 0) {
      QV_LOG_WARN("recurring meet [sequence = %llu] not expanded: the window's limit of %zu occurrences is reached",
                  static_cast<unsigned long long>(series->GetSequence()), kMaxOccurrencesPerCall);
      continue;
    }
    const uint64_t sequence = series->GetSequence();
    // The series' entry of the index, made when its first id is added.
    auto indexed = m_occurrences.find(sequence);
    // Stays null until the first id, so a series without occurrences gets no index entry and
    // OnMeetObjectUpdated does not take it for a known one.
    std::set<std::string>* known = indexed == m_occurrences.end() ? nullptr : &indexed->second;
    // Starts no earlier than the end of the first meeting: if that runs from 9:00 to 10:00 and the
    // window opens at 8:00, the expansion begins at 10:00.
    budget -= VisitOccurrences(series, start, std::max(from, end), to, std::min(budget, kMaxOccurrencesPerSeries),
                               [&](uint64_t at) {
                                 const std::string id = OccurrenceId(sequence, at);
                                 CQVUserBoardPtr occurrence;
                                 if (known && known->count(id)) {
                                   // An indexed id may have no entry with the user any more; the
                                   // null result then leads to a new one below.
                                   occurrence = user ? user->FindUserBoardItem(id) : nullptr;
                                 } else {
                                   if (!known) known = &m_occurrences[sequence];
                                   known->insert(id);
                                 }
                                 if (!occurrence) {
                                   // Each occurrence is as long as the first meeting: with 30
                                   // minutes there, one starting at 14:00 ends at 14:30.
                                   occurrence = series->CreateRecurringInstance(id, at, at + (end - start), series);
                                   if (user) user->SaveUserBoardItem(id, occurrence);
                                 }
                                 result.push_back(occurrence);
                               });
  }
}

void CQVPeriodicMeetHandler::OnMeetObjectCreated(CQVUserBoardPtr meet, std::vector<JsonValuePtr>& responses) {
  QV_LOG_INFO("");
  const std::shared_ptr<IQVSignedInUser> user = IQVSignedInUser::Current();
  if (!user) {
    QV_LOG_ERROR("user not logged in");
    return;
  }
  if (!meet || !meet->IsRecurringMeet()) return;
  const uint64_t sequence = meet->GetSequence();
  // Falls back to the meeting's own times when no scheduled ones are set, which
  // RetrieveDurationMeets does not do.
  const uint64_t start = meet->GetScheduledStartTime() ? meet->GetScheduledStartTime() : meet->GetMeetStartTime();
  const uint64_t end = meet->GetScheduledEndTime() ? meet->GetScheduledEndTime() : meet->GetMeetEndTime();
  const uint64_t from = user->GetDurationMeetsStart();
  const uint64_t to = user->GetDurationMeetsEnd();
  // Zero at either end of the user's window means there is no window to fill, so nothing is made.
  if (!HasRule(meet) || from == 0 || to == 0 || !HasValidSpan(start, end)) return;
  // The ids made by this call replace the series' entry once the first is made.
  std::set<std::string>* made = nullptr;
  CQVObjectUpdateItem<CQVUserBoardPtr> update;
  VisitOccurrences(meet, start, std::max(from, meet->GetScheduledEndTime()), to, kMaxOccurrencesPerSeries,
                   [&](uint64_t at) {
                     const std::string id = OccurrenceId(sequence, at);
                     // Assigning the empty set discards the ids of an earlier call, which is why
                     // an update has to remove the old occurrences first.
                     if (!made) made = &(m_occurrences[sequence] = {});
                     made->insert(id);
                     CQVUserBoardPtr occurrence = meet->CreateRecurringInstance(id, at, at + (end - start), meet);
                     user->SaveUserBoardItem(id, occurrence);
                     update.newItems.push_back(occurrence);
                   });
  if (update.newItems.empty()) return;
  const QVJsonRequestMap subscribers = user->GetMeetsSubscribers();
  CQVObjectUtility::BuildUserBoardUpdateResponses(qvuser::kMeetsList, update, subscribers, responses);
}

void CQVPeriodicMeetHandler::OnMeetObjectUpdated(CQVUserBoardPtr meet, std::vector<JsonValuePtr>& responses) {
  QV_LOG_INFO("CQVPeriodicMeetHandler::OnMeetObjectUpdated");
  if (!IQVSignedInUser::Current()) {
    QV_LOG_ERROR("user not logged in");
    return;
  }
  if (!meet) return;
  // An update is a deletion followed by a creation. The deletion comes first because it works from
  // the old ids, which the creation would overwrite. A meet that has ended or no longer recurs
  // only loses its occurrences; a live one not yet indexed only gains them.
  const bool known = m_occurrences.count(meet->GetSequence()) != 0;
  const bool live = meet->IsRecurringMeet() && !meet->IsMeetEnded();
  if (known) OnMeetObjectDeleted(meet, responses);
  if (live) OnMeetObjectCreated(meet, responses);
}

void CQVPeriodicMeetHandler::OnMeetObjectDeleted(CQVUserBoardPtr meet, std::vector<JsonValuePtr>& responses) {
  QV_LOG_INFO("");
  const std::shared_ptr<IQVSignedInUser> user = IQVSignedInUser::Current();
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
      // The update holds on to the entry, as the responses are built after the user has let go of
      // it.
      update.deletedItems.push_back(occurrence);
      user->RemoveItemObject(occurrence);
    }
    m_occurrences.erase(indexed);
  }
  // Reached with an empty update too, for instance when the series was not indexed;
  // OnMeetObjectCreated returns early in that case.
  const QVJsonRequestMap subscribers = user->GetMeetsSubscribers();
  CQVObjectUtility::BuildUserBoardUpdateResponses(qvuser::kMeetsList, update, subscribers, responses);
}
