// The properties of a user board entry: 45 computed names, any other name
// read from the UserBoard record; and its one list, the board's tags.
#include <algorithm>
#include <vector>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/interfaces/IQVObjectHost.h"
#include "core/json/QVJsonUtility.h"
#include "core/request/QVHandlerResult.h"
#include "core/request/QVReply.h"
#include "core/user/IQVSignedInUser.h"
#include "core/useritems/CQVUserBoard.h"
#include "core/useritems/CQVUserBoardCategory.h"
#include "core/useritems/IQVEntryBoard.h"

namespace {

using Read = QVPropertyRead;
using Self = CQVUserBoard;

// Turns the record's unsigned counters and timestamps into the signed integer the property lambdas
// hand out. A value above the int64 maximum would come out negative, as no range check is made.
int64_t Count(uint64_t value) { return static_cast<int64_t>(value); }

// An absent entry becomes an empty string, so the names built on this helper still answer with a
// string rather than with no value.
std::string ItemIdOf(const CQVUserBoardPtr& entry) { return entry ? entry->GetId() : std::string(); }

// Pending wins over failed, failed over answered: a later name's success
// must not hide an earlier name's failure, nor answer a pending read twice.
long Combine(long so_far, long code) {
  // Pending is tested on both sides before failure is looked at, so the order of names does not
  // matter: cover_path pending followed by category failed gives pending, and so does the reverse.
  if (so_far == QV_RESULT_PENDING || code == QV_RESULT_PENDING) return QV_RESULT_PENDING;
  // Reached when neither side is pending. Any code other than these two falls through to answered.
  if (so_far == QV_RESULT_FAILED || code == QV_RESULT_FAILED) return QV_RESULT_FAILED;
  return QV_RESULT_ANSWERED;
}

// A board without sessions yields protobuf's shared default ActionObject, whose strings are empty,
// so callers can read fields without checking the count. The result is a reference into the board
// or that default, so it must not outlive the board.
const ActionObject& FirstSession(const Board& board) {
  return board.sessions_size() > 0 ? board.sessions(0).session() : ActionObject::default_instance();
}

}  // namespace

// Maps each computed name to a lambda that gets the entry and the current read. A lambda that can
// fail or wait writes its code to the read's result; the others leave it alone, and GetProperty's
// preset answered code then stands. The table is a function-local static, so it is shared by all
// entries and its lambdas must take their state from the entry passed in.
const QVPropertyTable<CQVUserBoard>& CQVUserBoard::ReservedProperties() {
  // The 45 names, built once.
  static const QVPropertyTable<Self> table({
      {"name", [](Self& e, Read&) -> CQVVariant { return e.GetBoardName(); }},
      {"board_id",
       [](Self& e, Read&) -> CQVVariant { return e.GetUserBoard()->is_deleted() ? e.m_strBoardId : e.GetBoardId(); }},
      {"inner_board_id",
       [](Self& e, Read&) -> CQVVariant {
         // The returned board is dropped; the call is here to run before the id is read on the
         // next line, so keep the two in this order.
         e.GetInnerBoard();
         return e.GetInnerBoardId();
       }},
      {"isconversation", [](Self& e, Read&) -> CQVVariant { return e.GetBoard().isconversation(); }},
      {"is_meet", [](Self& e, Read&) -> CQVVariant { return IsMeetUserBoard(*e.GetUserBoard()); }},
      {"total_open_todos",
       [](Self& e, Read&) -> CQVVariant {
         // A board object the manager already returns for this id supplies its own count; without
         // an id, a manager or a matching object, the count in the entry's record is used.
         const std::string board_id = e.GetBoardId();
         IQVObjectHost* manager = IQVObjectHost::Current();
         auto board = board_id.empty() || !manager
                          ? nullptr
                          : std::dynamic_pointer_cast<IQVEntryBoard>(manager->GetObjectById(board_id));
         // Both arms are int64_t, so the variant holds the same type whichever source answered.
         return board ? static_cast<int64_t>(board->GetOpenTodoCount()) : Count(e.GetBoard().total_open_todos());
       }},
      {"last_feed_timestamp",
       [](Self& e, Read&) -> CQVVariant {
         // Reads the first feed in the record and does not search for the newest. A board without
         // feeds answers 0.
         const Board& board = e.GetBoard();
         return Count(board.feeds_size() > 0 ? board.feeds(0).timestamp() : 0);
       }},
      {"cover_path",
       [](Self& e, Read& r) -> CQVVariant {
         // The path is filled through the out parameter, and the code from GetCoverPath goes to
         // the read's result. When that code is pending the path returned here is not the final
         // answer; that one arrives later under the same request id.
         std::string path;
         r.result = e.GetCoverPath(r.request_id, path);
         return path;
       }},
      {"is_owner", [](Self& e, Read&) -> CQVVariant { return e.IsOwner(); }},
      {"access_type", [](Self& e, Read&) -> CQVVariant { return e.GetAccessType(); }},
      {"category",
       [](Self& e, Read& r) -> CQVVariant {
         // Not being signed in counts as a failed read, whereas a category that can't be found is
         // an answered read without a value.
         std::shared_ptr<IQVSignedInUser> user = e.GetSignedInUser();
         if (!user) {
           QV_SLOG_ERROR("user not logged in");
           r.result = QV_RESULT_FAILED;
           return CQVVariant();
         }
         // The record names its category by number; the client gets the category object's item id
         // instead, the same kind of id that ASSIGN_BOARD_TO_CATEGORY accepts.
         CQVUserBoardCategoryPtr category = user->GetUserBoardCategory(e.GetCategory());
         return category ? CQVVariant(category->GetId()) : CQVVariant();
       }},
      {"total_todos", [](Self& e, Read&) -> CQVVariant { return Count(e.GetBoard().total_todos()); }},
      {"total_pages", [](Self& e, Read&) -> CQVVariant { return Count(e.GetBoard().total_pages()); }},
      {"total_members", [](Self& e, Read&) -> CQVVariant { return Count(e.GetBoard().total_members()); }},
      {"total_comments", [](Self& e, Read&) -> CQVVariant { return Count(e.GetBoard().total_comments()); }},
      {"feed_unread_count", [](Self& e, Read&) -> CQVVariant { return Count(e.GetFeedUnreadCount()); }},
      {"is_meet_started", [](Self& e, Read&) -> CQVVariant { return e.IsMeetStarted(); }},
      {"is_meet_ended", [](Self& e, Read&) -> CQVVariant { return e.IsMeetEnded(); }},
      {"scheduled_start_time", [](Self& e, Read&) -> CQVVariant { return Count(e.GetScheduledStartTime()); }},
      {"scheduled_end_time", [](Self& e, Read&) -> CQVVariant { return Count(e.GetScheduledEndTime()); }},
      {"meet_start_time", [](Self& e, Read&) -> CQVVariant { return Count(e.GetMeetStartTime()); }},
      {"meet_end_time", [](Self& e, Read&) -> CQVVariant { return Count(e.GetMeetEndTime()); }},
      {"meet_session_key", [](Self& e, Read&) -> CQVVariant { return e.GetMeetSessionKey(); }},
      {"meet_agenda", [](Self& e, Read&) -> CQVVariant { return e.GetMeetAgenda(); }},
      {"meet_url", [](Self& e, Read&) -> CQVVariant { return e.GetMeetUrl(); }},
      {"meet_topic", [](Self& e, Read&) -> CQVVariant { return e.GetMeetTopic(); }},
      {"has_cover", [](Self& e, Read&) -> CQVVariant { return e.HasCover(); }},
      {"is_notification_off", [](Self& e, Read&) -> CQVVariant { return e.IsNotificationOff(); }},
      {"cover_cache_path", [](Self& e, Read&) -> CQVVariant { return e.GetCoverCachePath(); }},
      // The owner's item id among the members of the board the entry reads
      // them from (its board object, else its inner board); empty when that
      // board holds no member object for it, no value without an owner.
      {"owner",
       [](Self& e, Read&) -> CQVVariant {
         std::shared_ptr<CQVBoardUser> owner = e.GetOwnerBoardUser();
         return owner ? CQVVariant(e.GetMemberBoard()->GetMemberItemId(owner)) : CQVVariant();
       }},
      {"is_restricted", [](Self& e, Read&) -> CQVVariant { return e.GetBoard().is_restricted(); }},
      {"is_recurring_meet", [](Self& e, Read&) -> CQVVariant { return e.IsRecurringMeet(); }},
      {"rrule", [](Self& e, Read&) -> CQVVariant { return e.GetRecurringMeetRRuleString(); }},
      {"is_jbh_meet", [](Self& e, Read&) -> CQVVariant { return e.IsJoinBeforeHostMeet(); }},
      {"dtstart", [](Self& e, Read&) -> CQVVariant { return Count(e.GetRecurringMeetDTStart()); }},
      {"original_recurrent_meet_userboard",
       [](Self& e, Read&) -> CQVVariant { return ItemIdOf(e.GetRecurringMeetOriginalUserBoard()); }},
      {"is_external", [](Self& e, Read&) -> CQVVariant { return e.GetBoard().is_external(); }},
      {"user_board_waiting_signatures",
       [](Self& e, Read&) -> CQVVariant { return Count(e.GetUserBoard()->waiting_signatures()); }},
      {"meet_original_board_id",
       [](Self& e, Read&) -> CQVVariant { return FirstSession(e.GetBoard()).original_board_id(); }},
      {"meet_original_user_board_id",
       [](Self& e, Read&) -> CQVVariant {
         // Copied into a string of its own before the lookup. An ordinary meet with no original
         // board, or a read without a signed-in user, answers an empty string and does not fail
         // the read.
         const std::string original = FirstSession(e.GetBoard()).original_board_id();
         std::shared_ptr<IQVSignedInUser> user = e.GetSignedInUser();
         if (original.empty() || !user) return std::string();
         return ItemIdOf(user->GetUserBoardByBoardId(original, false));
       }},
      {"recurring_meet_real_user_board",
       [](Self& e, Read&) -> CQVVariant { return e.m_bRecurringInstance ? ItemIdOf(e.m_pOriginalEntry) : ""; }},
      {"is_group_board", [](Self& e, Read&) -> CQVVariant { return e.m_bFromGroupBoard; }},
      {"has_subscribe",
       [](Self& e, Read&) -> CQVVariant { return e.m_nSubscribeState == 0 || e.m_nSubscribeState == 2; }},
      {"is_force_subscirbe", [](Self& e, Read&) -> CQVVariant { return e.m_nSubscribeState == 0; }},
      {"group_board_sequence", [](Self& e, Read&) -> CQVVariant { return Count(e.m_nGroupBoardSequence); }},
  });
  return table;
}

bool CQVUserBoard::IsReservedProperty(const std::string& name) { return ReservedProperties().IsReserved(name); }

// Reads one name and folds its code into the caller's result, so a request for several names can
// call this repeatedly with the same variable. The result is read as well as written: the caller
// must initialise it before the first call. If it already holds pending from cover_path, a later
// read of name returns its value and leaves it pending.
CQVVariant CQVUserBoard::GetProperty(const std::string& request_id, const std::string&, const std::string&,
                                     const std::string& name, long& result) {
  // An empty name gives an empty variant and leaves the caller's result as it was.
  if (name.empty()) return CQVVariant();
  // Starts as answered for each name, because most lambdas never touch it; the read below refers
  // to this local, not to the caller's result.
  long code = QV_RESULT_ANSWERED;
  QVPropertyRead read{request_id, code};
  CQVVariant value = ReservedProperties().Get(*this, name, GetRecord(), read);
  result = Combine(result, code);
  return value;
}

// Answers at once with the whole list. A list name other than tags still succeeds, with an empty
// array under the requested name.
long CQVUserBoard::HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                                   JsonValuePtr& response) {
  const std::string list = QVJsonUtility::GetString(params.data, "property");
  Json::Value items(Json::arrayValue);
  if (list == "tags") {
    // Holds addresses of the tags in the record, not copies, so the board's record must not change
    // until the items are built.
    std::vector<const BoardTag*> tags;
    for (const BoardTag& tag : GetBoard().tags()) {
      if (!tag.is_deleted()) tags.push_back(&tag);
    }
    // Orders by sequence, and tags with equal sequences keep their order from the record.
    // Sequences 7, 3, 3 come out as 3, 3, 7 with the two threes in record order.
    std::stable_sort(tags.begin(), tags.end(),
                     [](const BoardTag* a, const BoardTag* b) { return a->sequence() < b->sequence(); });
    for (const BoardTag* tag : tags) {
      Json::Value item;
      item["key"] = tag->name();
      item["value"] = tag->string_value();
      items.append(item);
    }
  }
  // The success reply is set up first and the list added to its data afterwards, the same order as
  // in AnswerEmptyList.
  QVJsonUtility::SetSuccessResponse(request, response);
  (*response)["data"][list] = items;
  return QV_RESULT_ANSWERED;
}

// Answers the named list with an empty array. The lambda captures the name by reference, so it
// relies on the caller's string still existing when it runs; keeping the lambda for later would
// need a copy.
long CQVUserBoard::AnswerEmptyList(const std::string& name, QVReply& reply) {
  return reply.Answer([&name](const JsonValuePtr& request, const JsonValuePtr& response) {
    QVJsonUtility::SetSuccessResponse(request, response);
    (*response)["data"][name] = Json::Value(Json::arrayValue);
  });
}
