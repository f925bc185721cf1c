/*
 * Serves one comment of a board, page or to-do: property requests run through a table of getters
 * that read the record GetBoardComment picks. That is the owner's record or a local copy with
 * pending changes merged in, so getters show edits the server has not confirmed. Author objects
 * are made on demand and stored with the board. Media not yet at hand is requested from the user
 * host, and the download callbacks then serve the waiting requests. Board, page and to-do are held
 * weakly and may be gone at any call.
 */
#include "core/comment/CQVComment.h"

#include <fmt/format.h>

#include <utility>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/board/CQVContentMerge.h"
#include "core/board/IQVBoardHost.h"
#include "core/file/CQVBoardResource.h"
#include "core/group/CQVGroup.h"
#include "core/group/CQVGroupUser.h"
#include "core/group/IQVGroupLookup.h"
#include "core/interfaces/IQVObjectHost.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/member/CQVBoardUser.h"
#include "core/object/QVPropertyTable.h"
#include "core/page/CQVPage.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVRequestTable.h"
#include "core/settings/CoreSettings.h"
#include "core/user/IQVSignedInUser.h"
#include "core/user/IQVUserHost.h"
#include "core/util/CCacheUtil.h"
#include "core/util/FileUtil.h"
#include "core/workflow/CQVTodo.h"

namespace {

// The suffix of the item id of an author who is no member of the board.
const char kFeedUserSuffix[] = "FEED_BOARD_COMMENT_USER";
// The id type of a group-member author, and the suffix of its key while the
// comment has no sequence.
constexpr int kGroupAuthorIdType = 200;
const char kGroupAuthorSuffix[] = "_GROUP_COMMENT_USER";

// The comment a change carries: in the board's comments, else in its first
// page's, else in its first to-do's; null when none.
const BoardComment* ChangedComment(const Board& change) {
  // One comment per change is read: the board's own list goes first, and further comments, pages
  // or to-dos in the same change are ignored.
  if (change.comments_size() > 0) return &change.comments(0);
  if (change.pages_size() > 0 && change.pages(0).comments_size() > 0) return &change.pages(0).comments(0);
  if (change.todos_size() > 0 && change.todos(0).comments_size() > 0) return &change.todos(0).comments(0);
  return nullptr;
}

// The test for an empty user id matters because a record without an author has an empty id too,
// and the two would compare equal.
bool IsMine(const BoardComment* record) {
  std::shared_ptr<IQVSignedInUser> me = IQVSignedInUser::Current();
  return me && record && !me->GetUserId().empty() && record->user().id() == me->GetUserId();
}

}  // namespace

const QVPropertyTable<CQVComment>& CQVComment::Properties() {
  using C = CQVComment;
  // Built on first use and shared by all comments, which is why each getter receives the comment
  // as its argument. The unary plus turns a lambda into a plain function pointer, so these lambdas
  // cannot capture anything. Editing and deleting share one getter and so follow the same rule.
  static const QVPropertyTable<CQVComment> table = {
      {"text", +[](C& c) { return CQVVariant(c.GetText()); }},
      {"has_media", &C::GetHasMediaProperty},
      {"has_rich_text", +[](C& c) { return CQVVariant(c.HasRichText()); }},
      {"media_url", +[](C& c) { return CQVVariant(c.GetMediaUrl()); }},
      {"media_path", &C::GetMediaPathProperty},
      {"can_edit", &C::GetCanEditProperty},
      {"can_delete", &C::GetCanEditProperty},
      {"can_share", &C::GetCanShareProperty},
      {"media_duration", &C::GetMediaDurationProperty},
      {"media_size", &C::GetMediaSizeProperty},
      {"is_server_comment", +[](C& c) { return CQVVariant(c.IsServerComment()); }},
      {"actor", &C::GetActorProperty},
      {"is_page_position", +[](C& c) { return CQVVariant(c.IsPositionComment()); }},
      {"page", &C::GetPageProperty},
      {"type", +[](C& c) { return CQVVariant(static_cast<int32_t>(c.GetKind())); }},
  };
  return table;
}


CQVComment::CQVComment(const std::shared_ptr<IQVBoardHost>& board, uint64_t sequence, std::string client_uuid, int kind)
    : CQVBoardRecordItem(sequence, std::move(client_uuid)), m_board(board), m_kind(kind) {}

CQVComment::CQVComment(const std::shared_ptr<IQVBoardHost>& board, uint64_t sequence, std::string client_uuid)
    : CQVComment(board, sequence, std::move(client_uuid), kBoardComment) {}

CQVComment::CQVComment(const std::shared_ptr<IQVBoardHost>& board, const std::shared_ptr<CQVPage>& page,
                       uint64_t sequence, std::string client_uuid, bool is_position_comment)
    : CQVComment(board, sequence, std::move(client_uuid), is_position_comment ? kPositionComment : kPageComment) {
  // Assigned in the body because a constructor that delegates to another cannot also initialize
  // members.
  m_page = page;
}

CQVComment::CQVComment(const std::shared_ptr<IQVBoardHost>& board, const std::shared_ptr<CQVTodo>& todo,
                       uint64_t sequence, std::string client_uuid)
    : CQVComment(board, sequence, std::move(client_uuid), kTodoComment) {
  m_todo = todo;
}

CQVComment::~CQVComment() {
  IQVBoardHostPtr board = m_board.lock();
  // An inner board keeps the authors it was given.
  if (!board || board->IsInnerBoard()) return;
  // m_actorKeys lists the group-member authors that this comment stored itself. Authors it found
  // already stored are not in the list, and neither are feed users, which other comments by the
  // same author may share.
  for (const std::string& key : m_actorKeys) board->RemoveItemObjectById(key);
}

void CQVComment::ReleaseLinks() {
  m_feed.reset();
  CQVBoardRecordItem::ReleaseLinks();
}

const char* CQVComment::GetClassName() { return "CQVComment"; }

const google::protobuf::Message* CQVComment::GetRecord() { return GetBoardComment(); }

// Looks the record up afresh on each call. The pointer leads into the data of the board, page or
// to-do, so don't keep it across a change of that data. A page is tried before a to-do, and null
// means that the owner is gone or does not list the comment.
const BoardComment* CQVComment::GetOwnerComment() {
  if (m_kind == kBoardComment) {
    IQVBoardHostPtr board = m_board.lock();
    return board ? FindRecord(board->GetContent().comments()) : nullptr;
  }
  if (CQVPagePtr page = m_page.lock()) {
    const BoardPage* record = page->GetBoardPage();
    return record ? FindRecord(record->comments()) : nullptr;
  }
  if (std::shared_ptr<CQVTodo> todo = m_todo.lock()) {
    const BoardTodo* record = todo->GetCurrentTodo();
    return record ? FindRecord(record->comments()) : nullptr;
  }
  return nullptr;
}

// The local copy is dropped only when no change is pending and the owner has the record; dropping
// it earlier would make a new comment vanish for a while. Since this call can free the copy, a
// pointer from an earlier call may no longer be valid.
const BoardComment* CQVComment::GetBoardComment() {
  // A change the server accepted shows until its record reaches the owner.
  if (m_localComment && m_OfflineChanges.empty() && GetOwnerComment()) m_localComment.reset();
  return m_localComment ? m_localComment.get() : GetOwnerComment();
}

// Rebuilds the local copy from scratch each time: it starts from the owner's record and merges the
// pending changes in list order. A comment the owner does not list yet starts empty and consists
// of its changes alone. Call it after m_OfflineChanges changes, or the getters go on showing the
// old copy.
void CQVComment::UpdateCurrentObject() {
  if (m_OfflineChanges.empty()) {
    m_localComment.reset();
    return;
  }
  auto local = std::make_shared<BoardComment>();
  if (const BoardComment* owner = GetOwnerComment()) *local = *owner;
  for (const CacheObjectPtr& change : m_OfflineChanges) {
    if (!change) continue;
    if (const BoardComment* changed = ChangedComment(change->board())) CQVContentMerge::MergeByKey(*changed, local.get());
  }
  // With original_comment 0 the flagged comment takes the position kind; with 12, say, it is a
  // reply and keeps the kind it had. Nothing here sets the kind back.
  if (local->is_position_comment() && local->original_comment() == 0) m_kind = kPositionComment;
  m_localComment = std::move(local);
}

void CQVComment::SetBoardComment(const BoardComment& record) {
  // Only the sequence and client uuid are taken from the record passed in; the content is still
  // read from the owner. The key goes first because the rebuild looks the comment up there.
  SetRecordKey(record.sequence(), record.client_uuid());
  UpdateCurrentObject();
}

bool CQVComment::IsReservedProperty(const std::string& name) { return Properties().IsReserved(name); }

long CQVComment::HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) {
  static const QVRequestTable<CQVComment> table(qvkit::kUnsupportedRequestLog, {
      {"RETRIEVE_LIST", &CQVComment::HandleListRequest},
      {"RETRIEVE_PROPERTY", &CQVComment::HandlePropertyRequest},
  });
  return table.Dispatch(*this, params, request, response, QVCoreServices::Poster());
}

long CQVComment::HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                                 JsonValuePtr& response) {
  // This entry point does not pass through the request table, so it builds its own reply before it
  // joins the handler for RETRIEVE_LIST.
  QVReply reply(request, response, QVCoreServices::Poster());
  return HandleListRequest(params, reply);
}

long CQVComment::HandleListRequest(const JsonRequestParameters&, QVReply& reply) {
  return reply.Fail(QVDetailCode::kInvalidProperty, "a comment has no lists");
}

long CQVComment::HandlePropertyRequest(const JsonRequestParameters& params, QVReply& reply) {
  // The download callbacks work on the same m_PendingRequests, which is how a media_path read left
  // pending here gets its answer later.
  return qvkit::AnswerPropertyRequest(*this, params, reply, m_PendingRequests);
}

CQVVariant CQVComment::GetProperty(const std::string& request_id, const std::string&, const std::string&,
                                   const std::string& name, long& result) {
  // Ties result to the getters: most leave it alone, while GetActorProperty and
  // GetMediaPathProperty set read.result to report a failed or pending read.
  QVPropertyRead read{request_id, result};
  return Properties().Get(*this, name, GetBoardComment(), read);
}

// Reads the record and not m_kind. A flagged comment is either this or a reply, depending on
// original_comment, and without a record both tests are false.
bool CQVComment::IsPositionComment() {
  const BoardComment* record = GetBoardComment();
  return record && record->is_position_comment() && record->original_comment() == 0;
}

bool CQVComment::IsPositionCommentReply() {
  const BoardComment* record = GetBoardComment();
  return record && record->is_position_comment() && record->original_comment() != 0;
}

bool CQVComment::HasRichText() {
  const BoardComment* record = GetBoardComment();
  return record && !record->rich_text().empty();
}

bool CQVComment::IsServerComment() {
  const BoardComment* record = GetBoardComment();
  return record && record->sequence() != 0;
}

// Keeps the null check in one place for the HasOriginal tests. The test is a plain function
// pointer, so a lambda passed here must capture nothing.
bool CQVComment::RecordHolds(bool (*test)(const BoardComment&)) {
  const BoardComment* record = GetBoardComment();
  return record && test(*record);
}

bool CQVComment::HasOriginalPageGroup() {
  return RecordHolds([](const BoardComment& c) { return !c.original_page_group().empty(); });
}

bool CQVComment::HasOriginalSignature() {
  return RecordHolds([](const BoardComment& c) { return c.original_signature() != 0; });
}

bool CQVComment::HasOriginalSession() {
  return RecordHolds([](const BoardComment& c) { return c.original_session() != 0; });
}

bool CQVComment::HasOriginalTransaction() {
  return RecordHolds([](const BoardComment& c) { return c.original_transaction() != 0; });
}

// GetActor may create an author object and store it in the board, so asking for the name can have
// that side effect. It returns null only when the board or the record is missing; in the first
// case the record may still supply the name.
std::string CQVComment::GetActorName() {
  QVItemObjectPtr actor = GetActor();
  if (!actor) {
    const BoardComment* record = GetBoardComment();
    return record ? record->user().name() : std::string();
  }
  if (auto member = std::dynamic_pointer_cast<CQVBoardUser>(actor)) return member->GetDisplayName();
  if (auto member = std::dynamic_pointer_cast<CQVGroupUser>(actor)) return qvgroup::DisplayName(member->GetUser());
  return std::string();
}

std::string CQVComment::GetText() {
  const BoardComment* record = GetBoardComment();
  return record ? record->text() : std::string();
}

CQVVariant CQVComment::GetHasMediaProperty() {
  const BoardComment* record = GetBoardComment();
  // A resource path counts as soon as it is set, even if it is empty, whereas GetMediaSizeProperty
  // wants a path with text in it.
  return CQVVariant(!m_board.expired() && record && (record->resource() != 0 || record->has_resource_path()));
}

CQVVariant CQVComment::GetCanEditProperty() { return CQVVariant(IsMine(GetBoardComment())); }

CQVVariant CQVComment::GetCanShareProperty() {
  IQVBoardHostPtr board = m_board.lock();
  std::shared_ptr<IQVSignedInUser> me = IQVSignedInUser::Current();
  if (!board || !me) return CQVVariant(false);
  // Read from the members' records, so a member who has left the board (its
  // record marked deleted) shares nothing with the access it once had.
  for (const BoardUser& member : board->GetContent().users()) {
    if (member.is_deleted() || member.user().id() != me->GetUserId()) continue;
    // The first undeleted record of the signed-in user decides, and later ones are not read. An
    // owner's delegate may share whatever its access type is.
    return CQVVariant(member.type() >= BOARD_READ_WRITE || member.is_owner_delegate());
  }
  return CQVVariant(false);
}

CQVVariant CQVComment::GetMediaDurationProperty() {
  const BoardComment* record = GetBoardComment();
  return CQVVariant(static_cast<int64_t>(!m_board.expired() && record ? record->resource_length() : 0));
}

CQVVariant CQVComment::GetMediaSizeProperty() {
  const BoardComment* record = GetBoardComment();
  // Only media known by its local path alone is measured. Once the comment has a resource number
  // the size is 0, even if the record still holds a path.
  if (m_board.expired() || !record || record->resource() != 0 || record->resource_path().empty()) {
    return CQVVariant(static_cast<int64_t>(0));
  }
  return CQVVariant(GetFileSize(record->resource_path()));
}

CQVVariant CQVComment::GetActorProperty(QVPropertyRead& read) {
  QVItemObjectPtr actor = GetActor();
  // The value is empty text in this case, so the failed result is what tells the caller that there
  // is no author.
  if (!actor) read.result = QV_RESULT_FAILED;
  return CQVVariant(actor ? actor->GetId() : std::string());
}

CQVVariant CQVComment::GetPageProperty() {
  CQVPagePtr page = m_page.lock();
  return CQVVariant(page ? page->GetId() : std::string());
}

std::string CQVComment::GetMediaUrl() {
  IQVBoardHostPtr board = m_board.lock();
  const BoardComment* record = GetBoardComment();
  if (!board || !record) return std::string();
  CQVPagePtr page = m_page.lock();
  std::shared_ptr<CQVTodo> todo = m_todo.lock();
  // 0 stands both for no page and for a page without a sequence. The URL then takes the to-do
  // form, or the board form if the to-do has no sequence either.
  const uint64_t page_sequence = page ? page->GetSequence() : 0;
  const uint64_t todo_sequence = todo ? todo->GetSequence() : 0;
  if (record->resource() != 0) {
    IQVObjectHost* manager = IQVObjectHost::Current();
    std::shared_ptr<IQVSignedInUser> me = IQVSignedInUser::Current();
    // A signed-in user's own id and token go into the URL, except on a meet board. There, or with
    // nobody signed in, the session id is used, which is empty if there is no object host.
    std::string query = me && !board->IsMeet()
                            ? fmt::format("c_user={}&token={}", me->GetUserId(), me->GetToken())
                            : fmt::format("sessionid={}", manager ? manager->GetSessionId() : std::string());
    const std::string& board_id = board->GetBoardId();
    std::string url;
    if (page_sequence != 0) {
      url = fmt::format("{}/board/{}/{}/{}?{}", g_strDomainUrl, board_id, page_sequence, record->resource(),
                        query);
    } else if (todo_sequence != 0) {
      url = fmt::format("{}/board/{}/todo/{}/{}?{}", g_strDomainUrl, board_id, todo_sequence,
                        record->resource(), query);
    } else {
      url = fmt::format("{}/board/{}/{}?{}", g_strDomainUrl, board_id, record->resource(), query);
    }
    // A board opened through a view token needs it on every download.
    return board->WithViewToken(url);
  }
  // Reached only while the resource number is 0: the answer is then a local file path and not a
  // URL.
  if (record->has_resource_path()) {
    QV_SLOG_INFO("board=%s, page=%llu, comment=%llu, resource=tmp %s", board->GetBoardId().c_str(),
                 static_cast<unsigned long long>(page_sequence), static_cast<unsigned long long>(record->sequence()),
                 record->resource_path().c_str());
    return record->resource_path();
  }
  return std::string();
}

// Tries a member of the author's group, then a member of the board, and last a feed user. That
// last step makes an object if none is stored, so null means only that the board or the record is
// missing.
QVItemObjectPtr CQVComment::GetActor() {
  IQVBoardHostPtr board = m_board.lock();
  if (!board) return nullptr;
  const BoardComment* record = GetBoardComment();
  if (!record) return nullptr;
  const User& author = record->user();
  if (QVItemObjectPtr member = GetGroupMemberActor(board, author)) return member;
  if (CQVBoardUserPtr member = board->GetBoardUserByUserId(author.id())) return member;
  // An author who is no member: a feed user under an id of the author's
  // own, so two comments never share the object of another's author.
  const std::string id = author.id() + kFeedUserSuffix;
  // Author u7 gets the id u7FEED_BOARD_COMMENT_USER, so a second comment by u7 finds the object
  // that the first one stored.
  if (CQVBoardUserPtr known = board->GetFeedBoardUser(id)) return known;
  auto actor = std::make_shared<CQVBoardUser>(board, author);
  actor->SetFeedUser(true);
  actor->SetId(id);
  board->SetFeedBoardUser(id, actor);
  return actor;
}

QVItemObjectPtr CQVComment::GetGroupMemberActor(const IQVBoardHostPtr& board, const User& author) {
  // Unnumbered comments each have their own key: a shared one would show
  // one comment's author on another.
  const std::string key = GetSequence() != 0 ? CCacheUtil::MakeSequenceObjectId(GetSequence(), kGroupAuthorIdType)
                                             : GetClientUuid() + kGroupAuthorSuffix;
  // A stored author is returned without another look at the group, so later changes to the
  // member's record do not reach it here. An object of another class under the key fails the cast
  // and the search goes on.
  if (auto known = std::dynamic_pointer_cast<CQVGroupUser>(board->GetItemObject(key))) return known;
  // An empty author id would match a group member whose record has no id.
  if (author.groups_size() == 0 || author.id().empty()) return nullptr;
  // Only the first group is searched.
  std::shared_ptr<CQVGroup> group = IQVGroupLookup::LoadedGroup(author.groups(0).group().id());
  // Nothing is stored in this case, so GetActor moves on to the board's members and a later call
  // can still find the author once the group is loaded.
  if (!group) return nullptr;
  for (const GroupUser& member : group->GetGroupRecord().members()) {
    if (member.is_deleted() || member.user().id() != author.id()) continue;
    auto actor = std::make_shared<CQVGroupUser>(group, member);
    board->SaveItemObject(actor, key);
    // Noted for the destructor, which removes the object from the board; without this it would
    // stay there after the comment is gone.
    m_actorKeys.push_back(key);
    return actor;
  }
  return nullptr;
}

CQVVariant CQVComment::GetMediaPathProperty(QVPropertyRead& read) {
  std::string path;
  read.result = GetMediaPath(read.request_id, "media_path", path);
  return CQVVariant(path);
}

// Answers at once with a local or cached file, or starts a download and returns pending; path is
// filled only with an answered result. The request id and property name are needed only for the
// pending case.
long CQVComment::GetMediaPath(const std::string& request_id, const std::string& property, std::string& path) {
  IQVBoardHostPtr board = m_board.lock();
  const BoardComment* record = GetBoardComment();
  if (!board || !record) return QV_RESULT_FAILED;
  // A comment without media ends here too: it counts as answered, and path stays as the caller
  // passed it.
  if (record->resource() == 0) {
    if (record->has_resource_path()) path = record->resource_path();
    return QV_RESULT_ANSWERED;
  }
  CQVPagePtr page = m_page.lock();
  std::shared_ptr<CQVTodo> todo = m_todo.lock();
  const uint64_t resource_sequence = record->resource();
  CQVBoardResourcePtr resource = GetMediaResource();
  const BoardResource* media = resource ? resource->GetBoardResource() : nullptr;
  IQVUserHost* host = IQVUserHost::Current();
  // The hash names the file to the host and is also the key under which requests wait, so media
  // without one cannot be fetched.
  if (!media || media->hash().empty() || !host) return QV_RESULT_FAILED;
  std::string server_path;
  // Follows the same three forms as GetMediaUrl, but without the domain and the user or session
  // query.
  if (page && page->GetSequence() != 0) {
    server_path = fmt::format("/board/{}/{}/{}", board->GetBoardId(), page->GetSequence(), resource_sequence);
  } else if (todo && todo->GetSequence() != 0) {
    server_path = fmt::format("/board/{}/todo/{}/{}", board->GetBoardId(), todo->GetSequence(), resource_sequence);
  } else {
    server_path = fmt::format("/board/{}/{}", board->GetBoardId(), resource_sequence);
  }
  std::string cached;
  // The host is given a weak pointer, so a running download does not by itself keep the comment
  // alive.
  const long result =
      host->DownloadResource(media->hash(), board->WithViewToken(server_path), cached, weak_from_this());
  if (cached.empty()) {
    // A refused download is no read that a later answer follows.
    if (result != QV_RESULT_PENDING) return QV_RESULT_FAILED;
    // Filed under the hash, so several requests for the same media can wait on one key until a
    // download callback arrives for it.
    m_downloads.Wait(media->hash(), request_id, property);
    return QV_RESULT_PENDING;
  }
  // The caller gets the link and not the cached file itself; if no link could be made, the read
  // fails although the file is there.
  path = LinkMedia(cached);
  return path.empty() ? QV_RESULT_FAILED : QV_RESULT_ANSWERED;
}

CQVBoardResourcePtr CQVComment::GetMediaResource() {
  IQVBoardHostPtr board = m_board.lock();
  const BoardComment* record = GetBoardComment();
  if (!board || !record || record->resource() == 0) return nullptr;
  // A page comment's media is a resource of its page, a to-do comment's of
  // its to-do; others the board's.
  if (CQVPagePtr page = m_page.lock()) return page->GetResource(record->resource());
  // A page that is still alive has already given its answer above, even if that was null; there is
  // no second try at the to-do or the board.
  if (std::shared_ptr<CQVTodo> todo = m_todo.lock()) return todo->GetResource(record->resource());
  return board->GetResource(record->resource(), std::string());
}

// Used both for a file already cached and for one that arrives later, so the two ways of answering
// media_path give the same kind of path. The extension comes from the resource's name, and it is
// empty when the resource has no record.
std::string CQVComment::LinkMedia(const std::string& cached) {
  IQVBoardHostPtr board = m_board.lock();
  CQVBoardResourcePtr resource = GetMediaResource();
  const BoardResource* media = resource ? resource->GetBoardResource() : nullptr;
  const std::string extension = media ? GetLowercaseFileExtension(media->name().c_str()) : std::string();
  const std::string link = CQVPageDownloads::LinkCachedFile(cached, extension, m_mediaPath);
  if (!link.empty()) {
    QV_SLOG_INFO("board=%s, page=%llu,path=%s, vector=symbolic %s", board ? board->GetBoardId().c_str() : "",
                 static_cast<unsigned long long>(GetSequence()), cached.c_str(), link.c_str());
  }
  return link;
}

void CQVComment::OnResourceDownloadProgress(const std::string& key, long current, long total, const std::string&) {
  m_downloads.Progress(key, current, total, m_PendingRequests);
}

void CQVComment::OnResourceDownloadReady(const std::string& key, const std::string& path, const std::string&) {
  // The lambda lets m_downloads turn the cached file into this comment's link before the waiting
  // requests are answered.
  m_downloads.Ready(key, path, m_PendingRequests,
                    [this](const std::string&, const std::string& file) { return LinkMedia(file); });
}

void CQVComment::OnResourceDownloadError(const std::string& key, int error, uint32_t code_type, const std::string&,
                                         const std::string&) {
  // Ends the wait for the requests filed under this key, handing on the error and its code type.
  m_downloads.Failed(key, error, code_type, m_PendingRequests);
}
