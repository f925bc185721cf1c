// The board's lists ("RETRIEVE_LIST", "RETRIEVE_BOARD_FEEDS_V1") and the
// builders of the indexes they list.
#include <algorithm>
#include <list>
#include <string>
#include <vector>

#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/board/CQVBoardItemObjMgr.h"
#include "core/board/CQVBoardTag.h"
#include "core/comment/CQVComment.h"
#include "core/feed/CQVFeed.h"
#include "core/file/CQVFile.h"
#include "core/file/CQVFolder.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/member/CQVBoardUser.h"
#include "core/object/CQVObjectUtility.h"
#include "core/object/QVListTable.h"
#include "core/page/CQVPage.h"
#include "core/request/QVHandlerResult.h"
#include "core/signature/CQVBoardSignature.h"
#include "core/user/IQVSignedInUser.h"
#include "core/workflow/CQVTodo.h"
#include "core/workflow/CQVTransaction.h"

namespace {


// "data" is the array of ids itself (null when empty).
long AnswerBareIds(QVReply& reply, const char* name, const std::list<std::string>& ids) {
  // The lambda holds the name and the ids by reference, so it is valid only while this call runs;
  // HandleFeedsList even passes a temporary list.
  return reply.Answer([&](const JsonValuePtr& request, const JsonValuePtr& response) {
    QVJsonUtility::SetValueListResponse(request, response, name, CQVObjectUtility::kSuccess, ids);
  });
}

// Copies the non-null values in the map's own order, so a caller that promises an order has to
// sort the result, as HandleTagsList does.
template <class Map>
auto ValuesOf(const Map& map) {
  std::vector<typename Map::mapped_type> values;
  for (const auto& [key, value] : map) {
    if (value) values.push_back(value);
  }
  return values;
}

// The feeds whose object is still there; with displayable_only, also only
// those the "feeds" list would show.
std::vector<CQVFeedPtr> ListedFeeds(const std::unordered_map<uint64_t, CQVFeedPtr>& feeds, bool displayable_only) {
  std::vector<CQVFeedPtr> listed;
  for (const auto& [key, feed] : feeds) {
    // The null test has to come first, since the other two call into the feed.
    if (!feed || (displayable_only && !feed->IsDisplayable()) || feed->IsObjectDeleted()) continue;
    listed.push_back(feed);
  }
  return listed;
}

// The comparison is exact, so a filter in other letter case counts as absent.
bool HasFilter(const std::list<std::string>& filters, const char* name) {
  return std::find(filters.begin(), filters.end(), name) != filters.end();
}

// Whether a to-do passes the "todos" list's filters.
bool IsTodoListed(CQVTodo& todo, bool open_only, bool completed_only, bool mine_only) {
  const BoardTodo* record = todo.GetCurrentTodo();
  if (!record || record->is_deleted()) return false;
  // The filters add up: with both "is_open" and "is_complete" a to-do must pass both tests, which
  // leaves nothing of the test board's to-dos.
  if (open_only && !todo.IsOpen()) return false;
  if (completed_only && !todo.IsCompleted()) return false;
  if (!mine_only) return true;
  // The member or the team member the to-do is assigned to, by id, e-mail
  // address or team.
  ITodoAssigneePtr assignee = todo.GetAssignee();
  // A to-do without an assignee is nobody's and fails the "assign_to_me" filter.
  return assignee && assignee->IsMyself();
}

}  // namespace

long CQVBoard::HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                               JsonValuePtr& response) {
  QVReply reply(request, response, QVCoreServices::Poster());
  return HandleListRequest(params, reply);
}

long CQVBoard::HandleListRequest(const JsonRequestParameters& request_params, QVReply& reply) {
  // Built once, on the first call, and shared by all boards, so it holds member function pointers
  // and the board is passed to Dispatch. Each row gives the list's name, the name its subscribers
  // are kept under, and the handler.
  static const QVListTable<CQVBoard> table({
      {"feeds", "feeds", &CQVBoard::HandleFeedsList},
      {"delegate_feeds", "delegate_feeds", &CQVBoard::HandleDelegateFeedsList},
      {"users", "users", &CQVBoard::HandleUsersList},
      {"folders", "folders", &CQVBoard::HandleFoldersList},
      // "pages" and "files" share their subscribers.
      {"pages", "files", &CQVBoard::HandleFeedsList},
      {"files", "files", &CQVBoard::HandleFilesList},
      {"todos", "todos", &CQVBoard::HandleTodosList},
      {"comments", "comments", &CQVBoard::HandleCommentsList},
      {"favorites", "", &CQVBoard::HandleFavoritesList},
      {"mentionmes", "", &CQVBoard::HandleMentionsList},
      {"tags", "tags", &CQVBoard::HandleTagsList},
      {"signatures", "signatures", &CQVBoard::HandleSignaturesList},
      {"transactions", "transactions", &CQVBoard::HandleTransactionsList},
  });
  // The request's parameters are const, so the rewrite below works on a copy.
  JsonRequestParameters params = request_params;
  if (params.type == "RETRIEVE_BOARD_FEEDS_V1") {
    // A new object replaces "data" because the copied parameters still share the caller's JSON;
    // writing "property" into that would change the caller's request. Whatever property came with
    // this type is dropped: one that says "users" is still answered as "feeds".
    params.data = std::make_shared<Json::Value>(Json::objectValue);
    (*params.data)["property"] = "feeds";
  }
  // The subscriber map goes along so that a subscribing request can join it under the name in the
  // table's second column.
  const long result = table.Dispatch(*this, m_listSubscribers, params, reply);
  // An unknown list name is answered as a failure, but the read itself
  // succeeded; only a missing name fails the request.
  if (result == QV_RESULT_FAILED && !qvkit::ListName(params).empty()) return QV_RESULT_ANSWERED;
  return result;
}

// The feeds come through "GET_FEEDS_BY_PAGINATION" and later list events;
// the list itself is empty. "pages" answers the same way: a list answered
// with nothing would leave its request waiting for ever.
long CQVBoard::HandleFeedsList(const JsonRequestParameters& params, QVReply& reply) {
  // The name is taken from the request because two rows of the table, "feeds" and "pages", lead
  // here.
  return AnswerBareIds(reply, qvkit::ListName(params).c_str(), {});
}

long CQVBoard::HandleDelegateFeedsList(const JsonRequestParameters&, QVReply& reply) {
  BuildPendingRelationFeeds();
  // The index is an unordered map, so the order of the answer comes entirely from the sort that
  // follows: newest first and, for equal times, the higher sequence first.
  std::vector<CQVFeedPtr> feeds = ListedFeeds(m_pendingRelationFeeds, true);
  std::sort(feeds.begin(), feeds.end(), CompareFeedTimeDescending);
  return reply.AnswerIds("delegate_feeds", CQVObjectUtility::IdsOf(feeds));
}

long CQVBoard::HandleUsersList(const JsonRequestParameters&, QVReply& reply) {
  // The index has to be built before it is read; the answer then follows the map's order.
  BuildMembers();
  return reply.AnswerIds("users", CQVObjectUtility::IdsOf(ValuesOf(m_members)));
}

long CQVBoard::HandleFoldersList(const JsonRequestParameters&, QVReply& reply) {
  return AnswerBareIds(reply, "folders", CQVObjectUtility::IdsOf(GetItemObjMgr()->GetSubFolders(nullptr)));
}

long CQVBoard::HandleFilesList(const JsonRequestParameters&, QVReply& reply) {
  std::vector<CQVFilePtr> files;
  GetSortedFolderFiles(files, nullptr);
  return AnswerFileList(reply, files);
}

long CQVBoard::AnswerFileList(QVReply& reply, const std::vector<CQVFilePtr>& files) {
  std::list<std::string> filters;
  QVJsonUtility::GetFilters(reply.request(), filters);
  // Without the filter the answer is the bare array of file ids. With it each file becomes an
  // entry that also carries the ids of its pages. The filters are read from the request held by
  // the reply, not from the handler's parameters.
  if (!HasFilter(filters, "is_load_pages")) return AnswerBareIds(reply, "files", CQVObjectUtility::IdsOf(files));
  CQVBoardItemObjMgrPtr items = GetItemObjMgr();
  QVJsonUtility::FilePageList listed;
  for (const CQVFilePtr& file : files) {
    // Pages are looked up by the file's client uuid, not its id, because a page refers to its file
    // that way: a page with page_group "F21" is listed under the file whose client uuid is "F21".
    listed.emplace_back(file->GetId(), CQVObjectUtility::IdsOf(items->GetFilePages(file->GetClientUuid())));
  }
  return reply.Answer([&](const JsonValuePtr& request, const JsonValuePtr& response) {
    QVJsonUtility::SetFilePageListResponse(request, response, "files", CQVObjectUtility::kSuccess, listed);
  });
}

long CQVBoard::HandleTodosList(const JsonRequestParameters&, QVReply& reply) {
  std::list<std::string> filters;
  QVJsonUtility::GetFilters(reply.request(), filters);
  const bool open_only = HasFilter(filters, "is_open");
  const bool completed_only = HasFilter(filters, "is_complete");
  const bool mine_only = HasFilter(filters, "assign_to_me");
  std::vector<CQVTodoPtr> todos;
  // Sorting comes before filtering, so the ids that remain keep the to-dos' order: order numbers
  // "3" for 80 and "1" for 81 give 81, then 80.
  GetSortedTodos(todos);
  std::list<std::string> ids;
  for (const CQVTodoPtr& todo : todos) {
    if (todo && IsTodoListed(*todo, open_only, completed_only, mine_only)) ids.push_back(todo->GetId());
  }
  return AnswerBareIds(reply, "todos", ids);
}

long CQVBoard::HandleCommentsList(const JsonRequestParameters&, QVReply& reply) {
  return reply.AnswerIds("comments", CQVObjectUtility::IdsOf(GetItemObjMgr()->GetAllBoardComments()));
}

long CQVBoard::HandleFavoritesList(const JsonRequestParameters&, QVReply& reply) {
  // One pass over the user's record fills both the favorites and the mentions, so whichever list
  // is asked for first builds the other too.
  BuildFavoritesAndMentions();
  // Passing false keeps favorites that the "feeds" list would not show; just those whose object is
  // deleted drop out.
  return reply.AnswerIds("favorites", CQVObjectUtility::IdsOf(ListedFeeds(m_favoriteFeeds, false)));
}

long CQVBoard::HandleMentionsList(const JsonRequestParameters&, QVReply& reply) {
  BuildFavoritesAndMentions();
  return reply.AnswerIds("mentionmes", CQVObjectUtility::IdsOf(ListedFeeds(m_mentionFeeds, false)));
}

long CQVBoard::HandleTagsList(const JsonRequestParameters&, QVReply& reply) {
  BuildTags();
  std::vector<CQVBoardTagPtr> tags = ValuesOf(m_tags);
  // The map's keys are sequences written as text, under which "100" would come before "92", so the
  // tags are sorted by the number itself.
  std::sort(tags.begin(), tags.end(), CompareSequence);
  return reply.AnswerIds("tags", CQVObjectUtility::IdsOf(tags));
}

long CQVBoard::HandleSignaturesList(const JsonRequestParameters&, QVReply& reply) {
  BuildSignatures();
  return reply.AnswerIds("signatures", CQVObjectUtility::IdsOf(ValuesOf(m_signatures)));
}

long CQVBoard::HandleTransactionsList(const JsonRequestParameters&, QVReply& reply) {
  BuildTransactions();
  return reply.AnswerIds("transactions", CQVObjectUtility::IdsOf(ValuesOf(m_transactions)));
}

void CQVBoard::BuildTags() {
  // Repeated calls return here, so the tag objects are created once and keep their identity
  // between lists.
  if (m_tagsLoaded) return;
  // Each tag is given a shared pointer to its board, so the board itself must already be owned by
  // a shared pointer when this runs.
  CQVBoardPtr self = shared_from_this();
  for (const BoardTag& record : GetContent().tags()) {
    // Deleted records are skipped, and so are those with sequence 0, which would all share the key
    // "0".
    if (record.is_deleted() || record.sequence() == 0) continue;
    auto tag = std::make_shared<CQVBoardTag>(self, record);
    m_tags[std::to_string(record.sequence())] = tag;
    AddItemObject(tag);
  }
  m_tagsLoaded = true;
}

void CQVBoard::BuildFavoritesAndMentions() {
  if (m_favoritesLoaded) return;
  m_favoritesLoaded = true;
  const std::shared_ptr<IQVSignedInUser> me = IQVSignedInUser::Current();
  if (!me) return;
  const User& user = me->GetCacheObject().user();
  // The first feed of the entry's board snapshot, when the entry is about this board.
  const auto marked_feed = [this](const auto& entry, bool with_client_uuid) -> CQVFeedPtr {
    // The parameter is generic because favorites and mentions are different message types with the
    // same accessors. The feed count is tested before the first feed is read, as index 0 of an
    // empty repeated field is out of range.
    if (entry.is_deleted() || entry.board().id() != m_boardId || entry.board().feeds_size() == 0) return nullptr;
    const ObjectFeed& first = entry.board().feeds(0);
    return GetFeed(first.sequence(), with_client_uuid ? first.client_uuid() : std::string(), true);
  };
  for (const UserFavorite& favorite : user.favorites()) {
    if (CQVFeedPtr feed = marked_feed(favorite, true)) {
      // The loop variable must stay a reference: the address handed over is that of the entry
      // inside the user's cached record, whereas a copy would be gone after this pass.
      feed->SetUserFavorite(&favorite);
      // The key is the favorite's own sequence, not the feed's: a favorite numbered 2 for feed 103
      // is stored under 2.
      m_favoriteFeeds[favorite.sequence()] = feed;
    }
  }
  for (const UserMentionMe& mention : user.mentionmes()) {
    if (CQVFeedPtr feed = marked_feed(mention, false)) {
      feed->SetUserMentionMe(&mention);
      m_mentionFeeds[mention.sequence()] = feed;
    }
  }
}

void CQVBoard::BuildPendingRelationFeeds() {
  if (m_pendingFeedsLoaded) return;
  for (const ObjectFeed& record : GetContent().feeds()) {
    // Other feed types are passed over before GetFeed is called, so no feed is looked up for them.
    // Of feeds 100 (invite pending), 101 (remove pending) and 102 (board created), the index gets
    // 100 and 101.
    if (record.type() != FEED_RELATIONSHIP_INVITE_PENDING && record.type() != FEED_RELATIONSHIP_REMOVE_PENDING) continue;
    if (CQVFeedPtr feed = GetFeed(record.sequence(), std::string(), true)) m_pendingRelationFeeds[record.sequence()] = feed;
  }
  m_pendingFeedsLoaded = true;
}
