// The activity's property reads: the reserved values derived from its
// snapshot, the live board and the signed-in user, else the message's fields.
#include <fmt/format.h>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/board/CQVBoardMessage.h"
#include "core/board/IQVBoardHost.h"
#include "core/comment/CQVComment.h"
#include "core/feed/CQVFeed.h"
#include "core/feed/CQVFeedLookup.h"
#include "core/file/CQVBoardResource.h"
#include "core/file/CQVFile.h"
#include "core/file/CQVFolder.h"
#include "core/interfaces/ITodoAssignee.h"
#include "core/member/CQVBoardUser.h"
#include "core/object/QVPropertyTable.h"
#include "core/page/CQVPage.h"
#include "core/settings/CoreSettings.h"
#include "core/signature/CQVBoardSignature.h"
#include "core/signature/CQVBoardSignee.h"
#include "core/signature/CQVSignaturePage.h"
#include "core/user/IQVSignedInUser.h"
#include "core/useritems/CQVUserBoard.h"
#include "core/util/CCacheUtil.h"
#include "core/workflow/CQVFlow.h"
#include "core/workflow/CQVReference.h"
#include "core/workflow/CQVTodo.h"
#include "core/workflow/CQVTransaction.h"
#include "core/workflow/CQVTransactionActionLog.h"
#include "core/workflow/CQVTransactionStep.h"

namespace {

// Type code of the ids under which GetViewTokenActorFileAsProperty keeps its user in the board.
constexpr int kActorFileAsType = 25;

std::string IdOf(const QVItemObjectPtr& item) { return item ? item->GetId() : std::string(); }

// The item ids of what a list resolver of the activity gives, in its order.
template <class Item>
std::vector<std::string> IdsOf(CQVFeed& feed, void (CQVFeed::*lister)(std::vector<Item>&)) {
  // Each item is dereferenced without a null test, so a lister passed here must not put null
  // pointers in its vector.
  std::vector<Item> items;
  (feed.*lister)(items);
  std::vector<std::string> ids;
  for (const Item& item : items) ids.push_back(item->GetId());
  return ids;
}

// Inclusive at both ends; the table entry "is_meet_feed" uses the same two bounds and should be
// changed along with it.
bool IsMeetType(int type) { return type >= FEED_SESSION_SCHEDULE && type <= FEED_SESSION_RENAME; }

// The first snapshot meeting of a meeting activity; null otherwise.
const BoardSession* SnapshotMeeting(const ObjectFeed* feed) {
  if (!feed || !IsMeetType(feed->type()) || feed->board().sessions_size() == 0) return nullptr;
  return &feed->board().sessions(0);
}

// The activity's view token: its own field, else the snapshot's first.
const BoardViewToken* ViewTokenOf(const ObjectFeed* feed) {
  if (!feed) return nullptr;
  // A token on the activity itself wins even when the snapshot carries some. The pointer leads
  // into the activity's message and must not outlive it.
  if (feed->has_view_token()) return &feed->view_token();
  return feed->board().view_tokens_size() > 0 ? &feed->board().view_tokens(0) : nullptr;
}

// The board's view token of the activity's view token; null (and logged with
// the reading's own words) when the board or the activity's token is missing.
const BoardViewToken* LiveViewToken(const std::shared_ptr<IQVBoardHost>& board, const ObjectFeed* feed,
                                           const char* no_board, const char* no_token) {
  if (!board) {
    QV_SLOG_WARN("%s", no_board);
    return nullptr;
  }
  const BoardViewToken* token = ViewTokenOf(feed);
  // Sequence 0 cannot be matched with a board token, so it is handled like a missing one. A token
  // that has a sequence but is not on the board gives null without a log line.
  if (!token || token->sequence() == 0) {
    QV_SLOG_WARN("%s", no_token);
    return nullptr;
  }
  return feedlookup::FindBySequence(board->GetContent().view_tokens(), *token);
}

}  // namespace

// Answers every property read: the table is tried by name, and the record is handed along for
// names it does not hold. The two unnamed parameters are not used. The first read also links the
// activity to the objects it refers to.
CQVVariant CQVFeed::GetProperty(const std::string& request_id, const std::string&, const std::string&,
                                const std::string& name, long& result) {
  // Built once, on the first call, and shared by all activities. It holds pointers to member
  // functions, so it keeps no state of any one activity.
  static const QVPropertyTable<CQVFeed> reserved({
      {"type", &CQVFeed::GetTypeProperty},
      {"status", &CQVFeed::GetStatusProperty},
      {"is_server_feed", &CQVFeed::GetIsServerFeedProperty},
      {"feed_sequence", &CQVFeed::GetFeedSequenceProperty},
      {"board_id", &CQVFeed::GetBoardIdProperty},
      {"board_name", &CQVFeed::GetBoardNameProperty},
      {"current_user_id", &CQVFeed::GetCurrentUserIdProperty},
      {"current_user_token", &CQVFeed::GetCurrentUserTokenProperty},
      {"is_favorite", &CQVFeed::GetIsFavoriteProperty},
      {"favorite_timestamp", &CQVFeed::GetFavoriteTimestampProperty},
      {"is_todo_feed", &CQVFeed::GetKindProperty<&CQVFeed::IsTodoFeed>},
      {"is_email_feed", &CQVFeed::GetKindProperty<&CQVFeed::IsEmailFeed>},
      {"is_meet_feed", &CQVFeed::GetTypeInProperty<FEED_SESSION_SCHEDULE, FEED_SESSION_RENAME>},
      {"is_meet_deleted", &CQVFeed::GetKindProperty<&CQVFeed::IsMeetDeleted>},
      {"todo_attachment_is_deleted", &CQVFeed::GetTodoAttachmentIsDeletedProperty},
      {"todo_due_date", &CQVFeed::GetTodoDueDateProperty},
      {"pages_count", &CQVFeed::GetPagesCountProperty},
      {"files_count", &CQVFeed::GetFilesCountProperty},
      {"meet_topic", &CQVFeed::GetMeetTopicProperty},
      {"meet_board_id", &CQVFeed::GetMeetProperty<&ActionObject::board_id>},
      {"meet_key", &CQVFeed::GetMeetProperty<&ActionObject::session_key>},
      {"meet_status", &CQVFeed::GetMeetStatusProperty},
      {"meet_last_status", &CQVFeed::GetMeetLastStatusProperty},
      {"meet_schedule_start_time", &CQVFeed::GetMeetProperty<&ActionObject::scheduled_start_time>},
      {"meet_schedule_end_time", &CQVFeed::GetMeetProperty<&ActionObject::scheduled_end_time>},
      {"meet_started_time", &CQVFeed::GetMeetProperty<&ActionObject::start_time>},
      {"meet_ended_time", &CQVFeed::GetMeetProperty<&ActionObject::end_time>},
      {"meet_dtstart", &CQVFeed::GetMeetProperty<&ActionObject::dtstart>},
      {"meet_rrule", &CQVFeed::GetMeetProperty<&ActionObject::rrule>},
      {"meet_timezone", &CQVFeed::GetMeetTimezoneProperty},
      {"session_recording_url", &CQVFeed::GetSessionRecordingUrlProperty},
      {"session_recording_name", &CQVFeed::GetSessionRecordingNameProperty},
      {"session_recording_sequence", &CQVFeed::GetSessionRecordingSequenceProperty},
      {"feed_is_self_sign", &CQVFeed::GetFeedIsSelfSignProperty},
      {"is_file_reply", &CQVFeed::GetCommentReplyProperty<&BoardComment::original_page_group>},
      {"is_signature_reply", &CQVFeed::GetCommentReplyProperty<&BoardComment::original_signature>},
      {"is_session_reply", &CQVFeed::GetCommentReplyProperty<&BoardComment::original_session>},
      {"is_active", &CQVFeed::GetIsActiveProperty},
      {"display_status", &CQVFeed::GetDisplayStatusProperty},
      {"view_token_sequence", &CQVFeed::GetViewTokenSequenceProperty},
      {"webapp_callback_url", &CQVFeed::GetWebappCallbackUrlProperty},
      {"view_tokens_token", &CQVFeed::GetViewTokensTokenProperty},
      {"view_token_actor_file_as", &CQVFeed::GetViewTokenActorFileAsProperty},
      {"activity_todo", &CQVFeed::GetActivityTodoProperty},
      {"feed_signature_file", &CQVFeed::GetFeedSignatureFileProperty},
      {"feed_signature_signee", &CQVFeed::GetFeedSignatureSigneeProperty},
      {"actor", &CQVFeed::GetActorProperty},
      {"owner_delegate", &CQVFeed::GetOwnerDelegateProperty},
      {"resource", &CQVFeed::GetResolvedIdProperty<&CQVFeed::GetResource>},
      {"board_comment", &CQVFeed::GetResolvedIdProperty<&CQVFeed::GetBoardComment>},
      {"page_comment", &CQVFeed::GetResolvedIdProperty<&CQVFeed::GetPageComment>},
      {"page_position_comment", &CQVFeed::GetResolvedIdProperty<&CQVFeed::GetPageComment>},
      {"first_page", &CQVFeed::GetFirstPageProperty},
      {"pages", &CQVFeed::GetIdsProperty<&CQVFeed::GetPages>},
      {"todo", &CQVFeed::GetResolvedIdProperty<&CQVFeed::GetTodo>},
      {"todo_comment", &CQVFeed::GetResolvedIdProperty<&CQVFeed::GetTodoComment>},
      {"todo_reference", &CQVFeed::GetResolvedIdProperty<&CQVFeed::GetTodoReference>},
      {"file", &CQVFeed::GetResolvedIdProperty<&CQVFeed::GetFile>},
      {"files", &CQVFeed::GetIdsProperty<&CQVFeed::GetFiles>},
      {"folder", &CQVFeed::GetResolvedIdProperty<&CQVFeed::GetFolder>},
      {"flow", &CQVFeed::GetResolvedIdProperty<&CQVFeed::GetFlow>},
      {"flow_comment", &CQVFeed::GetResolvedIdProperty<&CQVFeed::GetFlowComment>},
      {"transaction", &CQVFeed::GetResolvedIdProperty<&CQVFeed::GetTransaction>},
      {"feed_original_signature_file", &CQVFeed::GetResolvedIdProperty<&CQVFeed::GetSignature>},
      {"effected_users", &CQVFeed::GetIdsProperty<&CQVFeed::GetEffectedUsers>},
      {"email_attachment_files", &CQVFeed::GetIdsProperty<&CQVFeed::GetEmailAttachmentFiles>},
      {"email_attachment_files_count", &CQVFeed::GetEmailAttachmentFilesCountProperty},
      {"page_comments_count", &CQVFeed::GetPageCommentsCountProperty},
      {"file_name", &CQVFeed::GetFileNameProperty},
      {"signature_name", &CQVFeed::GetSignatureNameProperty},
      {"email_subject", &CQVFeed::GetEmailProperty<&BoardResource::email_subject>},
      {"sender_email", &CQVFeed::GetEmailProperty<&BoardResource::from_email>},
      {"meet", &CQVFeed::GetMeetUserBoardProperty},
      {"userboard", &CQVFeed::GetUserBoardProperty},
      {"call_log_status", &CQVFeed::GetCallLogProperty<&BoardCallLog::call_status>},
      {"call_log_start_time", &CQVFeed::GetCallLogProperty<&BoardCallLog::start_time>},
      {"call_log_end_time", &CQVFeed::GetCallLogProperty<&BoardCallLog::end_time>},
      {"is_flow_reply", &CQVFeed::GetIsFlowReplyProperty},
      {"is_position_comment", &CQVFeed::GetKindProperty<&CQVFeed::IsPositionComment>},
      {"is_position_comment_reply", &CQVFeed::GetKindProperty<&CQVFeed::IsPageCommentReply>},
      {"title", &CQVFeed::GetTitleProperty},
      {"transaction_steps", &CQVFeed::GetTransactionStepsProperty},
      {"transaction_step_logs", &CQVFeed::GetTransactionStepLogsProperty},
  });
  // The flag is set before the call, so a property read made while the links are being built
  // cannot start the work again. It stands ahead of the empty-name return, so even such a read
  // builds the links.
  if (!m_referencesBuilt) {
    m_referencesBuilt = true;
    UpdateReferences();
  }
  if (name.empty()) return CQVVariant();
  QVPropertyRead read{request_id, result};
  return reserved.Get(*this, name, GetRecord(), read);
}

template <auto Resolver>
CQVVariant CQVFeed::GetResolvedIdProperty() {
  // auto lets one template serve resolvers with different pointer types. An object that cannot be
  // resolved reads as an empty id, not as an error.
  auto object = (this->*Resolver)();
  return object ? object->GetId() : std::string();
}

template <auto Lister>
CQVVariant CQVFeed::GetIdsProperty() {
  return IdsOf(*this, Lister);
}

CQVVariant CQVFeed::GetTypeProperty() { return static_cast<int32_t>(GetFeedType()); }

CQVVariant CQVFeed::GetStatusProperty() {
  const ObjectFeed* feed = GetObjectFeed();
  return static_cast<int32_t>(feed ? feed->status() : 0);
}

CQVVariant CQVFeed::GetIsServerFeedProperty() {
  const ObjectFeed* feed = GetObjectFeed();
  // Both tests are needed: a sequence field that is present but 0 is still no server activity.
  return feed && feed->has_sequence() && feed->sequence() != 0;
}

CQVVariant CQVFeed::GetFeedSequenceProperty() {
  const ObjectFeed* feed = GetObjectFeed();
  return static_cast<int64_t>(feed && feed->has_sequence() ? feed->sequence() : 0);
}

CQVVariant CQVFeed::GetBoardIdProperty() { return GetSnapshot().id(); }

CQVVariant CQVFeed::GetBoardNameProperty() {
  const Board& snapshot = GetSnapshot();
  // The name in the snapshot wins, so the activity keeps the name it was recorded with; the live
  // board is asked only when the field is absent. A name that is set but empty is returned as it
  // is.
  if (snapshot.has_name()) return snapshot.name();
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  return board ? board->GetContent().name() : std::string();
}

CQVVariant CQVFeed::GetCurrentUserIdProperty() {
  std::shared_ptr<IQVSignedInUser> user = IQVSignedInUser::Current();
  // With nobody signed in the id is empty; the token below follows the same rule.
  return user ? user->GetUserId() : std::string();
}

CQVVariant CQVFeed::GetCurrentUserTokenProperty() {
  std::shared_ptr<IQVSignedInUser> user = IQVSignedInUser::Current();
  return user ? user->GetToken() : std::string();
}

CQVVariant CQVFeed::GetIsFavoriteProperty() { return IsUserFavorite(); }

CQVVariant CQVFeed::GetFavoriteTimestampProperty() {
  // m_favorite is dereferenced without a test of its own, so IsUserFavorite must be asked first
  // and may only say yes when it is set.
  if (IsUserFavorite()) return static_cast<int64_t>(m_favorite->updated_time());
  // Else the time of the flow the activity is in, when there is one: reading
  // a value makes none.
  CQVFlowPtr flow = GetExistingFlow();
  return static_cast<int64_t>(flow ? flow->GetBoardFlow().updated_time() : 0);
}

template <int From, int To>
CQVVariant CQVFeed::GetTypeInProperty() {
  const uint64_t type = GetFeedType();
  // Both bounds belong to the range. They are template arguments, so each range used in the table
  // gets a function of its own.
  return type >= From && type <= To;
}

template <bool (CQVFeed::*Kind)()>
CQVVariant CQVFeed::GetKindProperty() {
  return (this->*Kind)();
}

CQVVariant CQVFeed::GetTodoAttachmentIsDeletedProperty() {
  const ObjectFeed* feed = GetObjectFeed();
  // An activity without a sequence answers false before the attachment is looked at.
  return feed && feed->has_sequence() && IsTodoAttachmentDeleted();
}

CQVVariant CQVFeed::GetTodoDueDateProperty() {
  const Board& snapshot = GetSnapshot();
  // The due date comes from the snapshot, so a later change on the to-do does not alter what this
  // activity reports. 0 stands for no to-do or no date.
  return static_cast<int64_t>(snapshot.todos_size() > 0 ? snapshot.todos(0).due_date() : 0);
}

CQVVariant CQVFeed::GetPagesCountProperty() { return static_cast<int64_t>(GetSnapshot().pages_size()); }

CQVVariant CQVFeed::GetFilesCountProperty() {
  const Board& snapshot = GetSnapshot();
  const BoardFolder* folder = nullptr;
  CQVBoardMessage::GetInnermostFolder(snapshot, &folder);
  // Files inside a folder are counted in the innermost folder: a snapshot whose innermost folder
  // holds three files gives 3, whatever the number of top-level page groups. Without a folder, the
  // page groups are counted.
  return static_cast<int64_t>(folder ? folder->files_size() : snapshot.page_groups_size());
}

template <auto Field>
CQVVariant CQVFeed::GetMeetProperty() {
  // Reads the meeting as the snapshot recorded it; GetMeetTopicProperty and
  // GetMeetLastStatusProperty are the ones that ask the live board.
  const BoardSession* meeting = SnapshotMeeting(GetObjectFeed());
  // Other activities read the defaults.
  const ActionObject& session = meeting ? meeting->session() : ActionObject::default_instance();
  // The choice must be made at compile time: a string field cannot be cast to int64_t, so the
  // other branch would not compile for it. Numbers of any width leave as int64_t.
  if constexpr (std::is_same_v<std::decay_t<decltype((session.*Field)())>, std::string>) {
    return (session.*Field)();
  } else {
    return static_cast<int64_t>((session.*Field)());
  }
}

std::string CQVFeed::GetMeetBoardId() {
  const BoardSession* meeting = SnapshotMeeting(GetObjectFeed());
  return meeting ? meeting->session().board_id() : std::string();
}

// Tries sources in order: for a deleted meeting the nested activities, then the live board, then
// the snapshot. If the snapshot says "A" and the board's meeting has since become "B", the result
// is "B".
CQVVariant CQVFeed::GetMeetTopicProperty() {
  const BoardSession* meeting = SnapshotMeeting(GetObjectFeed());
  if (!meeting) return std::string();
  const Board& snapshot = GetSnapshot();
  // When no nested activity names a meeting, the code goes on to the board and at last to the
  // snapshot's own topic.
  if (meeting->is_deleted()) {
    // A deleted meeting's name stands in the nested activity that renamed it.
    for (const ObjectFeed& nested : snapshot.feeds()) {
      if (nested.board().sessions_size() > 0) return nested.board().sessions(0).session().topic();
    }
  }
  if (std::shared_ptr<IQVBoardHost> board = m_board.lock()) {
    const BoardSession* current = feedlookup::FindBySequence(board->GetContent().sessions(), *meeting);
    // A meeting marked deleted on the board is passed over, and the snapshot's topic is used.
    if (current && !current->is_deleted()) return current->session().topic();
  }
  return meeting->session().topic();
}

CQVVariant CQVFeed::GetMeetStatusProperty() {
  const BoardSession* meeting = SnapshotMeeting(GetObjectFeed());
  // This is the status at the time of the activity; GetMeetLastStatusProperty gives the board's
  // current one. Both fall back to SESSION_SCHEDULED when there is no meeting to read.
  return static_cast<int32_t>(meeting ? meeting->session().session_status() : SESSION_SCHEDULED);
}

CQVVariant CQVFeed::GetMeetLastStatusProperty() {
  const BoardSession* meeting = SnapshotMeeting(GetObjectFeed());
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  // Needs both the meeting and the board; if either is missing, or the board no longer has that
  // sequence, current stays null and the default applies.
  const BoardSession* current =
      meeting && board ? feedlookup::FindBySequence(board->GetContent().sessions(), *meeting) : nullptr;
  return static_cast<int32_t>(current ? current->session().session_status() : SESSION_SCHEDULED);
}

CQVVariant CQVFeed::GetMeetTimezoneProperty() {
  const BoardSession* meeting = SnapshotMeeting(GetObjectFeed());
  return meeting ? meeting->session().timezone() : std::string();
}

CQVVariant CQVFeed::GetSessionRecordingUrlProperty() {
  const Board& snapshot = GetSnapshot();
  if (snapshot.sessions_size() == 0) return std::string();
  const ActionObject& session = snapshot.sessions(0).session();
  std::shared_ptr<IQVSignedInUser> user = IQVSignedInUser::Current();
  // All three parts go into the address, so if the recording, the board id or the user is missing
  // the result is empty, not a partial address.
  if (session.recording() == 0 || session.board_id().empty() || !user) return std::string();
  // Carries the user's token: never logged.
  return fmt::format("{}/board/{}/{}?c_user={}&token={}", g_strDomainUrl, session.board_id(), session.recording(),
                     user->GetUserId(), user->GetToken());
}

CQVVariant CQVFeed::GetSessionRecordingNameProperty() {
  const Board& snapshot = GetSnapshot();
  // No topic gives no name, so a bare extension is never returned; a topic "Weekly" becomes
  // "Weekly.mp4".
  if (snapshot.sessions_size() == 0 || !snapshot.sessions(0).session().has_topic()) return std::string();
  return snapshot.sessions(0).session().topic() + ".mp4";
}

CQVVariant CQVFeed::GetSessionRecordingSequenceProperty() {
  const Board& snapshot = GetSnapshot();
  return static_cast<int64_t>(snapshot.sessions_size() > 0 ? snapshot.sessions(0).session().recording() : 0);
}

CQVVariant CQVFeed::GetFeedIsSelfSignProperty() {
  const Board& snapshot = GetSnapshot();
  if (!m_board.lock() || snapshot.signatures_size() == 0) return false;
  const BoardSignature& signature = snapshot.signatures(0);
  // has_status is asked as well, so that only a status actually set in the snapshot counts, not
  // the field's default.
  return signature.signees_size() > 0 && signature.has_status() && signature.status() == SIGNATURE_STATUS_COMPLETED;
}

template <auto Field>
CQVVariant CQVFeed::GetCommentReplyProperty() {
  const Board& snapshot = GetSnapshot();
  if (GetFeedType() != FEED_BOARD_COMMENT || snapshot.comments_size() == 0) return false;
  // The table chooses the field. The page group is a string key and counts when not empty;
  // signature and session are sequences and count when not 0. The type is checked first, so other
  // activities that carry comments answer false.
  const auto& value = (snapshot.comments(0).*Field)();
  if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>) {
    return !value.empty();
  } else {
    return value != 0;
  }
}

CQVVariant CQVFeed::GetIsActiveProperty() {
  const Board& snapshot = GetSnapshot();
  // Taken from the first snapshot transaction, so it tells the state at the time of the activity;
  // no transaction reads as inactive.
  return snapshot.transactions_size() > 0 && snapshot.transactions(0).is_active();
}

CQVVariant CQVFeed::GetDisplayStatusProperty() {
  const Board& snapshot = GetSnapshot();
  return snapshot.transactions_size() > 0 ? snapshot.transactions(0).display_status() : std::string();
}

CQVVariant CQVFeed::GetViewTokenSequenceProperty() {
  // Needs no board: the sequence is in the activity's own token, unlike the values below, which
  // come from the board's current token.
  const BoardViewToken* token = ViewTokenOf(GetObjectFeed());
  return static_cast<int64_t>(token ? token->sequence() : 0);
}

CQVVariant CQVFeed::GetWebappCallbackUrlProperty() {
  const BoardViewToken* live =
      LiveViewToken(m_board.lock(), GetObjectFeed(), "cannot get callback url cause board is null",
                    "cannot get callback url cause cannot get view token from feed or board");
  // Read from the board's token, so a callback address changed after the activity was recorded is
  // the one returned.
  return live && live->has_webapp() ? live->webapp().callback_url() : std::string();
}

CQVVariant CQVFeed::GetViewTokensTokenProperty() {
  const BoardViewToken* live =
      LiveViewToken(m_board.lock(), GetObjectFeed(), "cannot get view token cause board is null",
                    "cannot get view token's token cause cannot get view token from feed or board");
  return live && live->has_token() ? live->token() : std::string();
}

CQVVariant CQVFeed::GetViewTokenActorFileAsProperty() {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  const ObjectFeed* feed = GetObjectFeed();
  // A null board is passed when the message is missing, so that one log text covers both cases. It
  // also means a non-null result guarantees a feed, which is dereferenced below.
  const BoardViewToken* live =
      LiveViewToken(feed ? board : nullptr, feed, "cannot get view token cause board or current feed is null",
                    "cannot get view token's actor file cause cannot get view token from feed or board");
  if (!live || !live->has_actor_file_as()) return std::string();
  // The id comes from the activity's sequence and the type code, so each activity has one slot in
  // the board and a repeated read finds the user saved by the first.
  const std::string id = CCacheUtil::MakeSequenceObjectId(feed->sequence(), kActorFileAsType);
  if (auto user = std::dynamic_pointer_cast<CQVBoardUser>(board->GetItemObject(id))) return user->GetId();
  // A person who is no member: the board keeps it, not this activity.
  auto user = std::make_shared<CQVBoardUser>(board, live->actor_file_as());
  // Marked before it is saved, so whoever fetches the object from the board finds the flag already
  // set.
  user->SetFeedUser(true);
  board->SaveItemObject(user, id);
  return id;
}

CQVVariant CQVFeed::GetActivityTodoProperty() { return IdOf(GetActivityTodo()); }

CQVVariant CQVFeed::GetFeedSignatureFileProperty() { return IdOf(GetFeedSignatureFile()); }

CQVVariant CQVFeed::GetFeedSignatureSigneeProperty() { return IdOf(GetFeedSignatureSignee()); }

CQVVariant CQVFeed::GetActorProperty() {
  std::shared_ptr<ITodoAssignee> actor = GetActor();
  // The actor is held as an ITodoAssignee, so its id is read through that interface and IdOf is
  // not used.
  return actor ? actor->GetAssigneeId() : std::string();
}

CQVVariant CQVFeed::GetOwnerDelegateProperty() { return IdOf(GetFeedUser(kDelegateKind)); }

CQVVariant CQVFeed::GetFirstPageProperty() {
  const uint64_t type = GetFeedType();
  if (type >= FEED_SIGNATURE_STATUS_UPDATE && type <= FEED_SIGNATURE_RENAME) {
    // A signature's pages are its own, not the snapshot's.
    CQVBoardSignaturePtr signature = GetSignature();
    std::list<std::shared_ptr<CQVSignaturePage>> pages;
    // If the signature cannot be resolved, the list stays empty and so does the id.
    if (signature) signature->GetPages(pages);
    return pages.empty() ? std::string() : pages.front()->GetId();
  }
  std::vector<CQVPagePtr> pages;
  GetPages(pages);
  return pages.empty() ? std::string() : pages.front()->GetId();
}

CQVVariant CQVFeed::GetMeetUserBoardProperty() {
  std::shared_ptr<IQVSignedInUser> user = IQVSignedInUser::Current();
  // Without a signed-in user the result is empty even where GetMeetUserBoard might give one, since
  // this test precedes both routes.
  if (!user) return std::string();
  // The user's own entry for the meeting's board is preferred; GetMeetUserBoard is asked only when
  // there is none.
  if (CQVUserBoardPtr entry = user->GetUserBoardByBoardId(GetMeetBoardId(), false)) return entry->GetId();
  return IdOf(GetMeetUserBoard());
}

CQVVariant CQVFeed::GetUserBoardProperty() { return IdOf(GetUserBoard()); }

CQVVariant CQVFeed::GetEmailAttachmentFilesCountProperty() {
  std::vector<CQVBoardResourcePtr> files;
  // The files are resolved in full just to be counted, so this costs as much as reading the list,
  // and it counts by the same rule as "email_attachment_files".
  GetEmailAttachmentFiles(files);
  return static_cast<int64_t>(files.size());
}

CQVVariant CQVFeed::GetPageCommentsCountProperty() {
  // The types listed are those whose first page is asked for its comments. The list is close to
  // IsFileFeedType but not equal: it adds FEED_TODO_ATTACHMENT and leaves out renames and comment
  // deletions.
  switch (GetFeedType()) {
    case FEED_PAGES_CREATE:
    case FEED_PAGES_CREATE_WITH_ANNOTATION:
    case FEED_PAGES_ANNOTATION:
    case FEED_PAGES_UPDATE:
    case FEED_PAGES_COMMENT:
    case FEED_EMAIL_RECEIVE:
    case FEED_TODO_ATTACHMENT: {
      std::vector<CQVPagePtr> pages;
      GetPages(pages);
      // Only the first page counts: if the activity has two pages with 3 and 5 comments, the
      // result is 3.
      return static_cast<int64_t>(pages.empty() ? 0 : pages.front()->GetCommentsCount());
    }
    default:
      return static_cast<int64_t>(0);
  }
}

CQVVariant CQVFeed::GetFileNameProperty() {
  const BoardPageGroup* file = nullptr;
  CQVBoardMessage::GetFirstFile(GetSnapshot(), &file);
  // A file in the snapshot settles the name, even when that name is empty; only without one are
  // the activity's pages resolved.
  if (file) return file->name();
  // The page's file by its own key: the page's sequence numbers no file.
  std::vector<CQVPagePtr> pages;
  GetPages(pages);
  CQVFilePtr live = pages.empty() ? nullptr : pages.front()->GetFile();
  // GetRecord gives a general message, so the cast checks that it is a page group; any other kind
  // leads to an empty name.
  const auto* record = live ? dynamic_cast<const BoardPageGroup*>(live->GetRecord()) : nullptr;
  return record ? record->name() : std::string();
}

CQVVariant CQVFeed::GetSignatureNameProperty() {
  const Board& snapshot = GetSnapshot();
  // An empty name counts as missing here, so the signature's own record is asked next.
  if (snapshot.signatures_size() > 0 && !snapshot.signatures(0).name().empty()) return snapshot.signatures(0).name();
  CQVBoardSignaturePtr signature = GetSignature();
  const auto* record = signature ? dynamic_cast<const BoardSignature*>(signature->GetRecord()) : nullptr;
  return record ? record->name() : std::string();
}

template <auto Field>
CQVVariant CQVFeed::GetEmailProperty() {
  // The type is checked before the resource is resolved, so a file upload, which may also have a
  // resource, does not answer with email fields.
  CQVBoardResourcePtr resource = GetFeedType() == FEED_EMAIL_RECEIVE ? GetResource() : nullptr;
  const BoardResource* record = resource ? resource->GetBoardResource() : nullptr;
  return record ? (record->*Field)() : std::string();
}

template <auto Field>
CQVVariant CQVFeed::GetCallLogProperty() {
  const BoardCallLog* call = GetCallLog();
  // Status and times all leave as int64_t; 0 means there is no call log or the field is 0.
  return static_cast<int64_t>(call ? (call->*Field)() : 0);
}

CQVVariant CQVFeed::GetIsFlowReplyProperty() {
  const Board& snapshot = GetSnapshot();
  const bool board_comment_reply =
      GetFeedType() == FEED_BOARD_COMMENT && snapshot.comments_size() > 0 &&
      (!snapshot.comments(0).original_page_group().empty() || snapshot.comments(0).original_signature() != 0 ||
       snapshot.comments(0).original_session() != 0);
  // Joins the three reply tests of the activity with the check above, which covers board comments
  // answering a file, a signature or a session. The fields are the ones behind "is_file_reply",
  // "is_signature_reply" and "is_session_reply", so a change there belongs here too.
  return IsBoardCommentReply() || IsPageCommentReply() || board_comment_reply || IsTransactionReply();
}

CQVVariant CQVFeed::GetTitleProperty() {
  const Board& snapshot = GetSnapshot();
  // has_title tests presence, not content: a title set to an empty string is returned as it is,
  // and the live transaction is asked only when the field is absent.
  if (snapshot.transactions_size() > 0 && snapshot.transactions(0).has_title()) return snapshot.transactions(0).title();
  CQVTransactionPtr transaction = GetTransaction();
  const BoardTransaction* record = transaction ? transaction->GetBoardTransaction() : nullptr;
  return record ? record->title() : std::string();
}

CQVVariant CQVFeed::GetTransactionStepsProperty() {
  std::vector<std::string> ids;
  const Board& snapshot = GetSnapshot();
  if (snapshot.transactions_size() == 0 || snapshot.transactions(0).steps_size() == 0) return ids;
  CQVTransactionPtr transaction = GetTransaction();
  if (!transaction) return ids;
  for (const TransactionStep& step : snapshot.transactions(0).steps()) {
    // Steps the live transaction no longer has are left out, so the list can be shorter than the
    // snapshot's: with steps 1, 2 and 3 and step 2 missing, the ids of 1 and 3 are returned in
    // snapshot order.
    if (CQVTransactionStepPtr found = transaction->GetStep(step.sequence())) ids.push_back(found->GetId());
  }
  return ids;
}

CQVVariant CQVFeed::GetTransactionStepLogsProperty() {
  std::vector<std::string> ids;
  const Board& snapshot = GetSnapshot();
  // The tests rely on their order: each one makes sure that the element the next one indexes
  // exists.
  if (snapshot.transactions_size() == 0 || snapshot.transactions(0).steps_size() == 0 ||
      snapshot.transactions(0).steps(0).action_logs_size() == 0) {
    return ids;
  }
  CQVTransactionPtr transaction = GetTransaction();
  if (!transaction) return ids;
  // The first step's first log is looked up in every step.
  const uint64_t log = snapshot.transactions(0).steps(0).action_logs(0).sequence();
  // With steps 4 and 7 in the snapshot and first log 2, log 2 is sought in step 4 and then in step
  // 7; a step that is missing or lacks that log adds nothing.
  for (const TransactionStep& step : snapshot.transactions(0).steps()) {
    CQVTransactionStepPtr found = transaction->GetStep(step.sequence());
    CQVTransactionActionLogPtr entry = found ? found->GetActionLog(log) : nullptr;
    if (entry) ids.push_back(entry->GetId());
  }
  return ids;
}

// Calls the list functions directly and not through GetProperty, so it does not start the linking
// done there on a first read.
std::list<std::string> CQVFeed::GetListIds(const std::string& name) {
  // Only these names are known here; another list property, such as "files", gives an empty list
  // although GetProperty can read it.
  static const std::map<std::string, CQVVariant (CQVFeed::*)()> lists = {
      {"pages", &CQVFeed::GetIdsProperty<&CQVFeed::GetPages>},
      {"effected_users", &CQVFeed::GetIdsProperty<&CQVFeed::GetEffectedUsers>},
      {"email_attachment_files", &CQVFeed::GetIdsProperty<&CQVFeed::GetEmailAttachmentFiles>},
  };
  auto list = lists.find(name);
  if (list == lists.end()) return {};
  // Kept in a named vector because the variant is a temporary that ends with this statement, while
  // the next one takes two iterators from the list.
  const std::vector<std::string> ids = (this->*(list->second))().StringListValue();
  return std::list<std::string>(ids.begin(), ids.end());
}
