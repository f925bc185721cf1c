// The live objects an activity concerns: its snapshot names them by copies,
// the board (and the signed-in user) holds the objects themselves.
#include <string>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/board/CQVBoardMessage.h"
#include "core/board/IQVBoardHost.h"
#include "core/board/IQVBoardItems.h"
#include "core/comment/CQVComment.h"
#include "core/feed/CQVFeed.h"
#include "core/feed/CQVFeedLookup.h"
#include "core/file/CQVBoardResource.h"
#include "core/file/CQVFile.h"
#include "core/file/CQVFolder.h"
#include "core/group/CQVGroup.h"
#include "core/group/CQVGroupUser.h"
#include "core/group/IQVGroupLookup.h"
#include "core/member/CQVBoardUser.h"
#include "core/page/CQVPage.h"
#include "core/reflection/CProtoBase.h"
#include "core/signature/CQVBoardSignature.h"
#include "core/user/IQVSignedInUser.h"
#include "core/useritems/CQVUserBoard.h"
#include "core/useritems/CQVUserContact.h"
#include "core/util/CCacheUtil.h"
#include "core/workflow/CQVFlow.h"
#include "core/workflow/CQVReference.h"
#include "core/workflow/CQVTodo.h"
#include "core/workflow/CQVTransaction.h"

namespace {

// Resolves what an activity's snapshot mentions into objects of the board, mostly by taking the
// first entry of a kind and asking the board for its sequence or client uuid. The getters build on
// one another: page comments go through GetPages, to-do comments and references through GetTodo,
// and ResolveFlow draws on many of them. A lookup usually gives null when the board is gone, the
// snapshot has no such entry or the board no longer finds it. Reading is not free of effects:
// comments get linked to the activity, users and files made here are registered with the board,
// and m_flow, m_meetUserBoard and m_feedUsers keep results for later calls.
const BoardComment* FirstComment(const Board& snapshot) {
  return snapshot.comments_size() > 0 ? &snapshot.comments(0) : nullptr;
}

// A board comment's activity whose comment passes the test.
template <class Test>
bool IsBoardCommentWhere(uint64_t type, const Board& snapshot, Test test) {
  // The type test keeps out other activities that carry a comment, such as
  // FEED_BOARD_COMMENT_DELETE. The null test must come before test, which dereferences the
  // comment.
  const BoardComment* comment = FirstComment(snapshot);
  return type == FEED_BOARD_COMMENT && comment && test(*comment);
}

// The member of that sequence, else the feed user indexed under its text;
// with neither, "raw" is the content's record of that sequence (if any).
CQVBoardUserPtr MemberOf(IQVBoardHost& board, uint64_t sequence, const BoardUser** raw) {
  // Members are built before the index is asked. raw is written only when both lookups fail, so
  // callers set it to null first; a null return with raw set means a former member whose record
  // the content still has.
  board.BuildMembers();
  if (CQVBoardUserPtr member = board.GetIndexedMember(sequence)) return member;
  if (CQVBoardUserPtr indexed = board.GetFeedBoardUser(std::to_string(sequence))) return indexed;
  *raw = CProtoBase::GetObjectFromRepeatedObjects(board.GetContent().users(), sequence);
  return nullptr;
}

// Links the activity into a comment that no activity speaks for yet.
void LinkFeed(const CQVCommentPtr& comment, const CQVFeedPtr& feed) {
  // The first activity to link itself stays; later ones leave the comment as it is.
  if (comment && !comment->GetFeed()) comment->SetFeed(feed);
}

}  // namespace

const BoardComment* CQVFeed::FirstPageComment(const Board& snapshot) {
  // Both counts are checked before indexing, since a protobuf repeated field must not be read past
  // its size. The result points into the snapshot and lives no longer than it.
  if (snapshot.pages_size() == 0 || snapshot.pages(0).comments_size() == 0) return nullptr;
  return &snapshot.pages(0).comments(0);
}

// Prefers the actor's entry in their organization, if that group is loaded and lists them, and
// falls back to the feed user. Only the first group of the actor is considered.
std::shared_ptr<ITodoAssignee> CQVFeed::GetActor() {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  const ObjectFeed* feed = GetObjectFeed();
  if (!board || !feed) return nullptr;
  // GetFeedUser builds the same key for its own users, so the cast accepts the registered object
  // only if it is a group user.
  const std::string key = CCacheUtil::MakeSequenceObjectId(GetSequence(), kActorKind);
  if (auto member = std::dynamic_pointer_cast<CQVGroupUser>(board->GetItemObject(key))) return member;
  const User& actor = feed->actor();
  std::shared_ptr<CQVGroup> organization =
      actor.groups_size() > 0 ? IQVGroupLookup::LoadedGroup(actor.groups(0).group().id()) : nullptr;
  if (organization) {
    std::vector<CQVGroupUserPtr> members;
    organization->GetGroupUsers(members);
    for (const CQVGroupUserPtr& member : members) {
      const auto* record = member ? dynamic_cast<const GroupUser*>(member->GetRecord()) : nullptr;
      if (!record || member->GetUserId() != actor.id()) continue;
      // The group user is made from a copy, and that copy goes to SetRelatedObject under the same
      // key so that the activity owns the message. The id is set before AddItemObject because the
      // next call looks the object up by this key.
      auto copy = std::make_shared<GroupUser>(*record);
      auto made = std::make_shared<CQVGroupUser>(organization, *copy);
      made->SetId(key);
      board->AddItemObject(made);
      SetRelatedObject(key, copy);
      return made;
    }
  }
  return GetFeedUser(kActorKind);
}

// Appends without clearing and skips pages the board does not find, so positions need not match
// the snapshot: of pages 1, 2 and 3 with 1 gone, the front is 2.
void CQVFeed::GetPages(std::vector<CQVPagePtr>& pages) {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  if (!board) return;
  for (const BoardPage& page : GetSnapshot().pages()) {
    if (CQVPagePtr found = board->GetPage(page.sequence(), page.client_uuid())) pages.push_back(found);
  }
}

CQVCommentPtr CQVFeed::GetBoardComment() {
  const int type = static_cast<int>(GetFeedType());
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  const BoardComment* left = FirstComment(GetSnapshot());
  // Text and voice comments qualify, deletions do not, though their snapshot may still carry the
  // comment.
  if ((type != FEED_BOARD_COMMENT && type != FEED_BOARD_VOICE_COMMENT) || !board || !left) return nullptr;
  CQVCommentPtr comment = board->GetComment(left->sequence(), left->client_uuid());
  LinkFeed(comment, shared_from_this());
  return comment;
}

// Does not test the activity's type, so callers that care, such as IsPositionComment, test it
// themselves.
CQVCommentPtr CQVFeed::GetPageComment() {
  const BoardComment* left = CQVFeed::FirstPageComment(GetSnapshot());
  if (!left) return nullptr;
  std::vector<CQVPagePtr> pages;
  GetPages(pages);
  if (pages.empty()) return nullptr;
  CQVCommentPtr comment = pages.front()->GetComment(left->sequence(), left->client_uuid());
  LinkFeed(comment, shared_from_this());
  return comment;
}

// The board's own signature comes first; the one kept with the activity serves only when the board
// has none of that sequence.
CQVBoardSignaturePtr CQVFeed::GetSignature() {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  const Board& snapshot = GetSnapshot();
  if (!board || !GetObjectFeed() || snapshot.signatures_size() == 0) return nullptr;
  if (CQVBoardSignaturePtr own = board->GetSignature(snapshot.signatures(0).sequence())) return own;
  // Registered under the same id as the signature as the activity left it:
  // one object, merged by key.
  return GetFeedSignatureFile();
}

CQVBoardResourcePtr CQVFeed::GetResource() {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  const ObjectFeed* feed = GetObjectFeed();
  return board && feed ? FindSnapshotResource(board.get(), *feed) : nullptr;
}

CQVUserBoardPtr CQVFeed::GetMeetUserBoard() {
  // Only a found user board is kept. After a null result the next call tries again, for instance
  // once a user has signed in.
  if (m_meetUserBoard) return m_meetUserBoard;
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  std::shared_ptr<IQVSignedInUser> user = IQVSignedInUser::Current();
  const ObjectFeed* feed = GetObjectFeed();
  if (!board || !user || !feed) return nullptr;
  const Board& snapshot = GetSnapshot();
  const int type = feed->type();
  uint64_t sequence = 0;
  // Relies on the session types being consecutive in the enum, from FEED_SESSION_SCHEDULE to
  // FEED_SESSION_RENAME; a type added between them is taken for a session activity.
  if (type >= FEED_SESSION_SCHEDULE && type <= FEED_SESSION_RENAME && snapshot.sessions_size() > 0) {
    sequence = snapshot.sessions(0).sequence();
  } else if ((type == FEED_BOARD_COMMENT || type == FEED_BOARD_COMMENT_DELETE) && FirstComment(snapshot)) {
    // A comment not made on a session has 0 here, which ends below without a lookup.
    sequence = snapshot.comments(0).original_session();
  }
  const BoardSession* session =
      sequence ? CProtoBase::GetObjectFromRepeatedObjects(board->GetContent().sessions(), sequence) : nullptr;
  if (!session) return nullptr;
  // For a deleted session the activity's own copy is used instead. A comment activity without a
  // session in its snapshot goes on with the deleted record.
  if (session->is_deleted() && snapshot.sessions_size() > 0) session = &snapshot.sessions(0);
  m_meetUserBoard = board->GetUserBoardForSession(*user, session);
  return m_meetUserBoard;
}

// True when a meeting's user board can be obtained through the board although the signed-in user
// has none under the meeting's board id. The final call also fills m_meetUserBoard, so later calls
// return true at once.
bool CQVFeed::HasMeetWithoutUserBoard() {
  if (!m_board.lock() || !GetObjectFeed()) return false;
  if (m_meetUserBoard) return true;
  std::shared_ptr<IQVSignedInUser> user = IQVSignedInUser::Current();
  if (!user || user->GetUserBoardByBoardId(GetMeetBoardId(), false)) return false;
  return GetMeetUserBoard() != nullptr;
}

std::string CQVFeed::GetActorName() {
  const ObjectFeed* feed = GetObjectFeed();
  if (!feed) return std::string();
  const User& actor = feed->actor();
  // A service goes by its first name, then its name, and never reaches the member lookup, so its
  // result may be empty.
  if (actor.type() == USER_TYPE_SERVICE) return actor.first_name().empty() ? actor.name() : actor.first_name();
  if (!actor.name().empty()) return actor.name();
  // Resolved last because GetFeedUser may create and register a user, which a name in the activity
  // makes needless.
  CQVBoardUserPtr user = GetFeedUser(kActorKind);
  return user ? user->GetDisplayName() : std::string();
}

CQVUserBoardPtr CQVFeed::GetUserBoard() {
  std::shared_ptr<IQVSignedInUser> user = IQVSignedInUser::Current();
  if (!user) {
    QV_SLOG_ERROR("not user logged in.");
    return nullptr;
  }
  return user->GetUserBoardByBoardId(GetSnapshot().id(), false);
}

// Gives null for any activity that is not of a to-do type, even if its snapshot holds a to-do;
// GetTodoComment and GetTodoReference inherit this test.
CQVTodoPtr CQVFeed::GetTodo() {
  const int type = static_cast<int>(GetFeedType());
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  const Board& snapshot = GetSnapshot();
  if (!IsTodoFeedType(type) || !board || snapshot.todos_size() == 0) return nullptr;
  CQVTodoPtr todo = board->GetTodo(snapshot.todos(0).sequence(), snapshot.todos(0).client_uuid());
  // Only the creating activity becomes the to-do's base activity, and it does so whenever the
  // to-do is read through it.
  if (todo && type == FEED_TODO_CREATE) todo->SetBaseObjectFeed(shared_from_this());
  return todo;
}

CQVCommentPtr CQVFeed::GetTodoComment() {
  const Board& snapshot = GetSnapshot();
  if (snapshot.todos_size() == 0 || snapshot.todos(0).comments_size() == 0) return nullptr;
  CQVTodoPtr todo = GetTodo();
  if (!todo) return nullptr;
  // The counts were checked above, so both first entries exist. The comment is searched within its
  // to-do, not on the board.
  const BoardComment& left = snapshot.todos(0).comments(0);
  CQVCommentPtr comment = todo->GetComment(left.sequence(), left.client_uuid());
  LinkFeed(comment, shared_from_this());
  return comment;
}

CQVReferencePtr CQVFeed::GetTodoReference() {
  const Board& snapshot = GetSnapshot();
  if (snapshot.todos_size() == 0 || snapshot.todos(0).references_size() == 0) return nullptr;
  CQVTodoPtr todo = GetTodo();
  const BoardReference& left = snapshot.todos(0).references(0);
  return todo ? todo->GetReference(left.sequence(), left.client_uuid()) : nullptr;
}

// Tries three routes in turn: the snapshot's file entry, the file belonging to its first resource,
// and the file of the first page the board still finds. Without a board GetPages adds nothing, so
// the result is null.
CQVFilePtr CQVFeed::GetFile() {
  if (std::shared_ptr<IQVBoardHost> board = m_board.lock()) {
    const Board& snapshot = GetSnapshot();
    const BoardPageGroup* file = nullptr;
    const BoardFolder* holder = nullptr;
    CQVBoardMessage::GetFirstFileAndFolder(snapshot, &file, &holder);
    if (file) {
      if (CQVFilePtr found = board->GetFile(file->sequence(), file->client_uuid())) return found;
      // The file's record may have moved; its original resource names it still.
      if (snapshot.resources_size() > 0) {
        if (CQVFilePtr found = board->GetFileBySequence(snapshot.resources(0).sequence())) return found;
      }
    }
  }
  std::vector<CQVPagePtr> pages;
  GetPages(pages);
  return pages.empty() ? nullptr : pages.front()->GetFile();
}

// Gives one object for each file in the snapshot, in its order, making those the board cannot
// supply. HasFile, in contrast, looks at the snapshot only.
void CQVFeed::GetFiles(std::vector<CQVFilePtr>& files) {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  if (!board) return;
  const Board& snapshot = GetSnapshot();
  const BoardPageGroup* file = nullptr;
  const BoardFolder* holder = nullptr;
  CQVBoardMessage::GetFirstFileAndFolder(snapshot, &file, &holder);
  if (holder) board->GetFolder(holder->sequence(), std::string());
  std::shared_ptr<IQVBoardItems> items = board->GetItems();
  // When the first file sits in a folder, that folder's files are listed and the snapshot's
  // top-level ones are not.
  for (const BoardPageGroup& candidate : holder ? holder->files() : snapshot.page_groups()) {
    CQVFilePtr found = board->GetFile(candidate.sequence(), candidate.client_uuid());
    // Asks for a file made for an earlier activity before making another, so that activities
    // naming the same lost file can share one object.
    if (!found) found = items->GetFeedFile(candidate.sequence(), candidate.client_uuid());
    if (!found) {
      // A file the board no longer holds stays reachable from old activities.
      found = std::make_shared<CQVFile>(board, candidate.sequence(), candidate.client_uuid(), nullptr,
                                        board->GetBoardId());
      // The new file has no record on the board, so it is given the activity's copy before it is
      // added.
      found->SetOwnRecord(candidate);
      board->AddFeedFile(found);
    }
    files.push_back(found);
  }
}

// True even if the board has since lost the file, and needs no board at all.
bool CQVFeed::HasFile() {
  const BoardPageGroup* file = nullptr;
  const BoardFolder* holder = nullptr;
  CQVBoardMessage::GetFirstFileAndFolder(GetSnapshot(), &file, &holder);
  return file != nullptr;
}

CQVFolderPtr CQVFeed::GetFolder() {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  const BoardFolder* folder = nullptr;
  CQVBoardMessage::GetInnermostFolder(GetSnapshot(), &folder);
  return board && folder ? board->GetFolder(folder->sequence(), std::string()) : nullptr;
}

void CQVFeed::GetEmailAttachmentFiles(std::vector<CQVBoardResourcePtr>& resources) {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  const Board& snapshot = GetSnapshot();
  if (!board || GetFeedType() != FEED_EMAIL_RECEIVE || snapshot.resources_size() == 0) return;
  // The first resource is the email itself. It is left out by sequence rather than position, so a
  // repeated entry of it is skipped too. With resources 7, 8 and 9 and 8 deleted, only 9 is
  // returned.
  const uint64_t email = snapshot.resources(0).sequence();
  for (const BoardResource& left : snapshot.resources()) {
    if (left.sequence() == email) continue;
    CQVBoardResourcePtr found = board->GetResource(left.sequence(), std::string());
    const BoardResource* record = found ? found->GetBoardResource() : nullptr;
    if (record && !record->is_deleted()) resources.push_back(found);
  }
}

// Tests no type, so a deleted reply counts as well. GetOriginalComment makes use of that, while
// GetFlowComment still gets null for it because GetBoardComment checks the type.
bool CQVFeed::IsBoardCommentReply() {
  const BoardComment* comment = FirstComment(GetSnapshot());
  return comment && comment->original_comment() != 0;
}

bool CQVFeed::IsPageGroupComment() {
  // The file is named by text, so an empty string means none; signature, session and transaction
  // are named by numbers, where 0 means none.
  return IsBoardCommentWhere(GetFeedType(), GetSnapshot(),
                             [](const BoardComment& comment) { return !comment.original_page_group().empty(); });
}

bool CQVFeed::IsSignatureComment() {
  return IsBoardCommentWhere(GetFeedType(), GetSnapshot(),
                             [](const BoardComment& comment) { return comment.original_signature() != 0; });
}

bool CQVFeed::IsSessionComment() {
  return IsBoardCommentWhere(GetFeedType(), GetSnapshot(),
                             [](const BoardComment& comment) { return comment.original_session() != 0; });
}

bool CQVFeed::IsPageCommentReply() {
  const BoardComment* comment = CQVFeed::FirstPageComment(GetSnapshot());
  return GetFeedType() == FEED_PAGES_COMMENT && comment && comment->original_comment() != 0;
}

// The same test as IsPageCommentReply but for the deletion type, so at most one of the two holds
// for an activity.
bool CQVFeed::IsDeletedPageCommentReply() {
  const BoardComment* comment = CQVFeed::FirstPageComment(GetSnapshot());
  return GetFeedType() == FEED_PAGES_COMMENT_DELETE && comment && comment->original_comment() != 0;
}

uint64_t CQVFeed::GetPageCommentSequence() {
  const BoardComment* comment = CQVFeed::FirstPageComment(GetSnapshot());
  // 0 stands for no page comment, including deletions.
  return GetFeedType() == FEED_PAGES_COMMENT && comment ? comment->sequence() : 0;
}

bool CQVFeed::IsTransactionReply() {
  return IsBoardCommentWhere(GetFeedType(), GetSnapshot(),
                             [](const BoardComment& comment) { return comment.original_transaction() != 0; });
}

// The live comment decides whenever it is found, and looking it up may link it to this activity.
bool CQVFeed::IsPositionComment() {
  const BoardComment* left = CQVFeed::FirstPageComment(GetSnapshot());
  if (GetFeedType() != FEED_PAGES_COMMENT || !left) return false;
  if (CQVCommentPtr comment = GetPageComment()) return comment->IsPositionComment();
  // Only a local activity is judged by its own copy: a server's comment that
  // is gone is no position comment any more.
  return GetSequence() == 0 && left->is_position_comment() && left->original_comment() == 0;
}

// Finds the comment that a board or page reply answers, also for deleted replies. A board reply is
// settled first, found or not.
CQVCommentPtr CQVFeed::GetOriginalComment() {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  if (!board) return nullptr;
  const Board& snapshot = GetSnapshot();
  if (IsBoardCommentReply()) return board->GetComment(snapshot.comments(0).original_comment(), std::string());
  if (!IsPageCommentReply() && !IsDeletedPageCommentReply()) return nullptr;
  // Either page test having passed proves that the first page and its first comment exist, so no
  // counts are checked again.
  CQVPagePtr page = board->GetPage(snapshot.pages(0).sequence(), snapshot.pages(0).client_uuid());
  return page ? page->GetComment(snapshot.pages(0).comments(0).original_comment(), std::string()) : nullptr;
}

CQVCommentPtr CQVFeed::GetFlowComment() {
  if (IsBoardCommentReply()) return GetBoardComment();
  if (IsPageCommentReply()) return GetPageComment();
  return nullptr;
}

CQVTransactionPtr CQVFeed::GetTransaction() {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  const Board& snapshot = GetSnapshot();
  if (!board || snapshot.transactions_size() == 0) return nullptr;
  return board->GetTransaction(snapshot.transactions(0).sequence());
}

// The caller gets a borrowed pointer, not a copy, and should not keep it across changes to the
// board.
const BoardCallLog* CQVFeed::GetCallLog() {
  const uint64_t type = GetFeedType();
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  const Board& snapshot = GetSnapshot();
  if ((type != FEED_CALL_LOG && type != FEED_AUDIO_CALL_LOG) || !board || snapshot.calls_size() == 0) return nullptr;
  return feedlookup::FindBySequence(board->GetContent().calls(), snapshot.calls(0));
}

// Makes a user, registers it with the board and remembers it under the key. GetEffectedUsers
// passes an empty key for an entry with neither user nor group, and does no lookup for such an
// entry.
CQVBoardUserPtr CQVFeed::CreateFeedUser(const std::string& key, const BoardUser& record) {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  if (!board) return nullptr;
  auto made = std::make_shared<CQVBoardUser>(board, record);
  made->SetFeedUser(true);
  board->AddItemObject(made);
  m_feedUsers[key] = made;
  return made;
}

// Lists the people and teams the activity touched, one result per snapshot entry and in the same
// order. Feed users already made for this activity are reused through m_feedUsers.
void CQVFeed::GetEffectedUsers(std::vector<CQVBoardUserPtr>& users) {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  if (!board) return;
  for (const BoardUser& left : GetSnapshot().users()) {
    const BoardUser* raw = nullptr;
    // An entry without a sequence cannot be matched to a member and is described by its own
    // fields.
    CQVBoardUserPtr member = left.sequence() ? MemberOf(*board, left.sequence(), &raw) : nullptr;
    if (member && member->IsFeedUser()) {
      // Made for a former member before: listed as it is.
      users.push_back(member);
      continue;
    }
    const BoardUser* current = member ? member->GetBoardUser() : nullptr;
    // A current member's record supplies the key, as the activity's entry may hold little more
    // than a sequence.
    const BoardUser& named = current ? *current : left;
    std::string key;
    bool keyed = true;
    bool team = false;
    if (named.has_user()) {
      // Somebody without a user id is keyed by email. The activity's sequence is added below, so
      // user u1 in activity 42 is kept under u1_42.
      key = named.user().has_id() ? named.user().id() : named.user().email();
    } else if (named.has_group()) {
      key = named.group().id();
      // Replaces the member found by sequence with the one the board has for this team, which may
      // be null.
      member = board->GetBoardUserByTeamId(key);
      team = true;
    } else {
      keyed = false;
    }
    // One feed user per person and activity.
    if (keyed && GetSequence() != 0) key += "_" + std::to_string(GetSequence());
    CQVBoardUserPtr feed_user;
    if (keyed) {
      auto known = m_feedUsers.find(key);
      if (known != m_feedUsers.end()) feed_user = known->second;
    }
    if (!feed_user && !member && raw) {
      // A former member: its last record with what the activity says over
      // it, indexed under its sequence, where the next read finds it.
      feed_user = std::make_shared<CQVBoardUser>(board, *raw);
      feed_user->MergeBoardUser(left);
      feed_user->SetFeedUser(true);
      board->AddFeedBoardUser(feed_user);
      board->AddItemObject(feed_user);
      if (keyed) m_feedUsers[key] = feed_user;
    } else if (!feed_user) {
      // An entry that names neither user nor group, but whose member is a team, is built from the
      // member's record, or the group would be lost. In the other cases the activity's own entry
      // is the base.
      const bool own = !keyed || !team || left.has_user() || left.has_group();
      feed_user = CreateFeedUser(key, own ? left : BoardUser(named));
      // The new user starts from the activity's data and is then brought up to date from the
      // member.
      if (member) feed_user->UpdateFromMember(member);
    }
    users.push_back(feed_user);
  }
}

// Finds the actor or delegate in a fixed order: a member or former member of the board, a user
// already registered under the key, a contact of the signed-in user, and finally a user made from
// the activity's own data.
CQVBoardUserPtr CQVFeed::GetFeedUser(int kind) {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  const ObjectFeed* feed = GetObjectFeed();
  if ((kind != kActorKind && kind != kDelegateKind) || !board || !feed) return nullptr;
  const std::string key = CCacheUtil::MakeSequenceObjectId(GetSequence(), kind);
  const User& person = kind == kActorKind ? feed->actor() : feed->delegate();
  // Registered under the key and owned with its message by this activity.
  auto keep = [&](const CQVBoardUserPtr& made, std::shared_ptr<const BoardUser> record) {
    made->SetFeedUser(true);
    made->SetId(key);
    board->SetFeedBoardUser(key, made);
    // Without a record, as for a contact, there is no message for the activity to own.
    if (record) SetRelatedObject(key, std::move(record));
    return made;
  };
  const auto& records = board->GetContent().users();
  // Walks backwards, so if one person has several records the last in the list decides. The first
  // match always ends the search with a return.
  for (int i = records.size() - 1; i >= 0; --i) {
    const User& user = records.Get(i).user();
    // Ids and emails count only when filled in; otherwise two people who both lack an email would
    // be taken for the same person.
    const bool same = (!user.id().empty() && user.id() == person.id()) ||
                      (!user.email().empty() && user.email() == person.email());
    if (!same) continue;
    const BoardUser* raw = nullptr;
    if (CQVBoardUserPtr member = MemberOf(*board, records.Get(i).sequence(), &raw)) return member;
    if (CQVBoardUserPtr indexed = board->GetFeedBoardUser(key)) return indexed;
    if (!raw) return nullptr;
    auto record = std::make_shared<BoardUser>(*raw);
    // MergeFrom lets fields set in the activity replace the record's and leaves the others as they
    // were. It works on a copy, so the board's content does not change.
    record->mutable_user()->MergeFrom(person);
    return keep(std::make_shared<CQVBoardUser>(board, *record), record);
  }
  std::shared_ptr<IQVSignedInUser> me = IQVSignedInUser::Current();
  // Reached only when no record of the board matches the person. An empty id is not looked up.
  CQVUserContactPtr contact = me && !person.id().empty() ? me->FindContactByUserId(person.id()) : nullptr;
  const auto* entry = contact ? dynamic_cast<const UserContact*>(contact->GetRecord()) : nullptr;
  if (CQVBoardUserPtr indexed = board->GetFeedBoardUser(key)) return indexed;
  if (entry) return keep(std::make_shared<CQVBoardUser>(board, entry->user()), nullptr);
  // Somebody unknown to both board and contacts still gets a user, with just what the activity
  // says.
  auto record = std::make_shared<BoardUser>();
  record->mutable_user()->MergeFrom(person);
  return keep(std::make_shared<CQVBoardUser>(board, *record), record);
}

bool CQVFeed::HasFlow() {
  const uint64_t type = GetFeedType();
  // Depends on the order of the enum: types placed between these two have no flow either.
  if (type >= FEED_RELATIONSHIP_JOIN && type <= FEED_RELATIONSHIP_CHANGE_ROLE) return false;
  switch (type) {
    case FEED_INVALID:
    case FEED_OFFLINE:
    case FEED_BOARD_CREATE:
    case FEED_BOARD_NAME_CHANGE:
    case FEED_PAGES_DELETE:
    case FEED_SESSION_CANCEL:
    case FEED_PIN:
    case FEED_RELATIONSHIP_INVITE_PENDING:
    case FEED_RELATIONSHIP_REMOVE_PENDING:
    case FEED_VIEWTOKEN_CREATE:
    case FEED_VIEWTOKEN_DELETE:
      return false;
    // Types not listed above have a flow, so a new type without one must be added to the list.
    default:
      return true;
  }
}

CQVFlowPtr CQVFeed::GetFlow() {
  // May create the flow on the board; GetExistingFlow is for callers that must not cause that.
  return ResolveFlow(true);
}

CQVFlowPtr CQVFeed::GetExistingFlow() {
  return ResolveFlow(false);
}

CQVFlowPtr CQVFeed::ResolveFlow(bool create) {
  // Comes before the kept flow, so a to-do activity gets null in any case.
  if (IsTodoFeedType(static_cast<int>(GetFeedType()))) return nullptr;
  // Shared by both entry points: a flow found by GetExistingFlow is what GetFlow returns later. A
  // null result is not remembered, and the search runs again next time.
  if (m_flow) return m_flow;
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  const ObjectFeed* feed = GetObjectFeed();
  if (!board || !HasFlow() || !feed || !feed->has_board()) return m_flow;
  const Board& snapshot = feed->board();
  auto flow_of = [&](const QVItemObjectPtr& base) {
    if (!base) return m_flow = nullptr;
    // Both ways start from the live base object, so once that is gone no flow is found or made for
    // it.
    m_flow = create ? board->GetOrCreateFlowForItemObject(base) : board->GetFlowByBaseObjectId(base->GetId());
    return m_flow;
  };
  // A meeting session's flow is named by the board and the session; a name
  // only finds.
  auto session_flow = [&](uint64_t session) {
    const std::string name = create ? std::string() : CQVFlow::SessionFlowClientUuid(board->GetBoardId(), session);
    m_flow = board->GetOrCreateFlowIfNotExist(name, GetMeetUserBoard(), shared_from_this(), session, true);
    return m_flow;
  };
  const int type = feed->type();
  if ((type == FEED_BOARD_COMMENT || type == FEED_BOARD_COMMENT_DELETE) && snapshot.comments_size() > 0) {
    // The first answer field that is set decides, found or not.
    const BoardComment& comment = snapshot.comments(0);
    // With original comment 12 and a file both set, the flow is that of comment 12, and the file
    // is not tried even if 12 is gone.
    if (comment.original_comment()) return flow_of(board->GetComment(comment.original_comment(), std::string()));
    if (!comment.original_page_group().empty()) return flow_of(board->GetFile(0, comment.original_page_group()));
    if (comment.original_signature()) return flow_of(board->GetSignature(comment.original_signature()));
    if (comment.original_transaction()) return flow_of(board->GetTransaction(comment.original_transaction()));
    if (comment.original_session()) {
      // The session must still be in the board's content. If not, the result is null, and the
      // general lookup further down is not tried.
      if (CProtoBase::GetObjectFromRepeatedObjects(board->GetContent().sessions(), comment.original_session())) {
        session_flow(comment.original_session());
      }
      return m_flow;
    }
  }
  // A position comment is the base of its own flow, while a reply belongs to the flow of the
  // comment it answers. Both must be settled before the general lookup by kind.
  if (IsPositionComment()) return flow_of(GetPageComment());
  if (IsPageCommentReply()) return flow_of(GetOriginalComment());
  const CQVFlowBaseObjectType kind = CQVBoardMessage::GetFlowBaseObjectType(snapshot, board.get());
  if (kind == FLOW_BASE_OBJECT_SESSION) {
    // A deleted meeting gets no flow here, not even with create set; m_flow is still null at this
    // point.
    if (IsMeetDeleted()) return m_flow;
    return session_flow(snapshot.sessions(0).sequence());
  }
  // Looking up only goes by the base object's id. Creating also passes this activity along, so
  // that the board has it when it makes the flow.
  if (!create) return flow_of(board->GetFlowBaseObject(kind, snapshot));
  m_flow = board->GetOrCreateFlowIfNotExist(std::string(), board->GetFlowBaseObject(kind, snapshot),
                                            shared_from_this(), 0, false);
  return m_flow;
}
