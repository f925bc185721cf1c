/*
 * Presents one of the user's board categories to SDK requests: its properties, its list of boards,
 * and the requests to rename it or put a board in it. Unless the object was given a record of its
 * own, it holds only the record's key and looks the record up in the signed-in user's cache at
 * each read. Requests enter at HandleSdkRequest, which picks a handler by type. Reads are answered
 * from the record or the user, while changes are sent as a User message through SendUserRequest.
 * Replies still waiting are tracked in m_PendingRequests, and OnClientResponse answers them.
 */
#include "core/useritems/CQVUserBoardCategory.h"

#include <vector>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/QVPropertyTable.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVRequestTable.h"
#include "core/request/QVServerCall.h"
#include "core/user/IQVSignedInUser.h"
#include "core/useritems/CQVUserBoard.h"

// Only the sequence and client UUID are kept from the record, which need not outlive the call.
CQVUserBoardCategory::CQVUserBoardCategory(std::weak_ptr<IQVSignedInUser> user, const UserBoardCategory& record)
    : CQVBoardRecordItem(record.sequence(), record.client_uuid()), m_pUser(std::move(user)) {}

// The record must not be null. The base class is initialised first, so it reads the key before the
// pointer is moved into m_pOwnRecord.
CQVUserBoardCategory::CQVUserBoardCategory(std::weak_ptr<IQVSignedInUser> user,
                                           std::unique_ptr<UserBoardCategory> record)
    : CQVBoardRecordItem(record->sequence(), record->client_uuid()),
      m_pUser(std::move(user)),
      m_pOwnRecord(std::move(record)) {}

CQVUserBoardCategory::~CQVUserBoardCategory() = default;

const google::protobuf::Message* CQVUserBoardCategory::GetRecord() {
  // An owned record is served without a user. Otherwise the pointer leads into the user's cache,
  // so use it at once and do not store it.
  if (m_pOwnRecord) return m_pOwnRecord.get();
  std::shared_ptr<IQVSignedInUser> user = m_pUser.lock();
  return user ? FindRecord(user->GetCacheObject().user().categories()) : nullptr;
}

// Only the key changes here. For a category without its own record, the name and order number are
// then read from the cache under the new key.
void CQVUserBoardCategory::SetUserBoardCategory(const UserBoardCategory& record) {
  SetRecordKey(record.sequence(), record.client_uuid());
}

bool CQVUserBoardCategory::HasOrderNumber() { return RecordHasOrderNumber(GetRecord()); }

float CQVUserBoardCategory::GetOrderNumber() { return RecordOrderNumber(GetRecord()); }

std::string CQVUserBoardCategory::GetName() {
  const auto* record = static_cast<const UserBoardCategory*>(GetRecord());
  // The name is empty once the user is gone, as GetRecord then returns null.
  return record ? record->name() : std::string();
}

uint64_t CQVUserBoardCategory::GetBoardCount() {
  std::shared_ptr<IQVSignedInUser> user = m_pUser.lock();
  if (!user) {
    QV_SLOG_ERROR("user not logged in.");
    return 0;
  }
  std::vector<CQVUserBoardPtr> boards;
  // The count is taken by collecting the boards, with the same call HandleBoardsList uses, so both
  // start from the same set. Each read of "boards_count" pays for that collection.
  user->GetUserBoardsInCategory(*this, boards);
  return boards.size();
}

QVJsonRequestMap CQVUserBoardCategory::GetSubscribers() { return m_Subscribers.Of(kBoardsList); }

long CQVUserBoardCategory::HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request,
                                            JsonValuePtr& response) {
  // The table is static and thus built once, on the first request. It holds member pointers only,
  // and the object is passed at dispatch, so all categories share it.
  static const QVRequestTable<CQVUserBoardCategory> table("unsupported request, type = [%s]", {
      {"RETRIEVE_LIST", &CQVUserBoardCategory::HandleRetrieveListRow},
      {"ASSIGN_BOARD_TO_CATEGORY", &CQVUserBoardCategory::HandleAssignBoardToCategoryRequest},
      {"UPDATE_CATEGORY", &CQVUserBoardCategory::HandleUpdateCategoryRequest},
      {"RETRIEVE_PROPERTY", &CQVUserBoardCategory::HandleRetrievePropertyRow},
  });
  return table.Dispatch(*this, params, request, response, QVCoreServices::Poster());
}

long CQVUserBoardCategory::HandleRetrievePropertyRow(const JsonRequestParameters& params, QVReply& reply) {
  return qvkit::AnswerPropertyRequest(*this, params, reply, m_PendingRequests);
}

CQVVariant CQVUserBoardCategory::GetProperty(const std::string& request_id, const std::string&, const std::string&,
                                             const std::string& name, long& result) {
  static const QVPropertyTable<CQVUserBoardCategory> table({
      {"name", [](CQVUserBoardCategory& c, QVPropertyRead&) -> CQVVariant { return c.GetName(); }},
      {"boards_count",
       [](CQVUserBoardCategory& c, QVPropertyRead&) -> CQVVariant {
         return static_cast<int64_t>(c.GetBoardCount());
       }},
      // The record's text, as the category list shows it.
      {"order_number",
       [](CQVUserBoardCategory& c, QVPropertyRead&) -> CQVVariant {
         return qvkit::ReadRecordField(c.GetRecord(), "order_number");
       }},
      {"category_type", [](CQVUserBoardCategory& c, QVPropertyRead&) -> CQVVariant { return c.GetCategoryType(); }},
  });
  // Only names in the table set the result to answered; for any other name the caller's value is
  // left as it was.
  if (table.IsReserved(name)) result = QV_RESULT_ANSWERED;
  // The getters above take no notice of the read they are passed, so this code only fills its
  // place.
  long ignored = QV_RESULT_ANSWERED;
  QVPropertyRead read{request_id, ignored};
  return table.Get(*this, name, GetRecord(), read);
}

long CQVUserBoardCategory::HandleRetrieveListRow(const JsonRequestParameters& params, QVReply& reply) {
  // "boards" is the one list a category serves.
  static const QVListTable<CQVUserBoardCategory> lists({
      {kBoardsList, kBoardsList, &CQVUserBoardCategory::HandleBoardsList},
  });
  return lists.Dispatch(*this, m_Subscribers, params, reply);
}

long CQVUserBoardCategory::HandleBoardsList(const JsonRequestParameters& params, QVReply& reply) {
  std::shared_ptr<IQVSignedInUser> user = m_pUser.lock();
  // The user is held weakly, so a category object can outlive the sign-in and still receive
  // requests.
  if (!user) return AnswerNoUser(reply);
  std::vector<CQVUserBoardPtr> boards;
  user->GetUserBoardsInCategory(*this, boards);
  return AnswerBoards(boards, params, reply);
}

long CQVUserBoardCategory::SendUserRequest(int type, const User& message, const char* tag_type, QVReply& reply) {
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithUser(request, reply.request(), static_cast<ClientRequestType>(type), message);
  // The tag carries the request type and comes back with the response in OnClientResponse.
  auto tag = std::make_shared<CQVResponseTag>();
  tag->request_type = tag_type;
  // The delegate is passed as a weak pointer, so a request under way does not keep the category
  // alive. shared_from_this needs the object to be held by a shared_ptr already.
  return qvkit::SendDirect(QVCoreServices::Sender(),
                           std::weak_ptr<IClientResponseDelegate>(shared_from_this()), request, tag, reply,
                           m_PendingRequests);
}

long CQVUserBoardCategory::HandleAssignBoardToCategoryRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string userboard_id = QVJsonUtility::GetString(params.data, "userboard_id");
  const std::string board_id = QVJsonUtility::GetString(params.data, "board_id");
  // Either id is enough. The entry id is tried first, and the board id serves when no entry is
  // found under it.
  if (userboard_id.empty() && board_id.empty()) {
    QV_SLOG_ERROR("missing userboard id or board id in parameters");
    return reply.Fail(QVDetailCode::kInvalidProperty, "missing userboard id or board id in parameters");
  }
  std::shared_ptr<IQVSignedInUser> user = m_pUser.lock();
  if (!user) {
    QV_SLOG_ERROR("user not logged in");
    return reply.Fail(QVDetailCode::kInvalidProperty, "user not logged in");
  }
  // The cast yields null when the id names some other kind of item, which is then treated like an
  // id that was not found.
  auto board = std::dynamic_pointer_cast<CQVUserBoard>(user->GetItemObject(userboard_id));
  if (!board && board_id.empty()) {
    QV_SLOG_ERROR("userboard not found or board id in parameters");
    return reply.Fail(QVDetailCode::kInvalidProperty, "userboard not found or board id in parameters");
  }
  User message;
  UserBoard* entry = message.add_boards();
  // An entry with a sequence is named by it, and others by board id. For example, assigning entry
  // 12 to category 5 sends sequence 12 with category 5, while an unknown entry with board id "B1"
  // sends that id with category 5.
  if (board && board->GetSequence() != 0) {
    entry->set_sequence(board->GetSequence());
  } else {
    entry->mutable_board()->set_id(board_id);
  }
  // A board refers to its category by sequence, the same number that CQVUserBoard::GetCategory
  // checks against the user's categories.
  entry->set_category(GetSequence());
  return SendUserRequest(USER_REQUEST_CATEGORY_ASSIGN, message, "ASSIGN_BOARD_TO_CATEGORY", reply);
}

long CQVUserBoardCategory::HandleUpdateCategoryRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string name = QVJsonUtility::GetString(params.data, "category_name");
  if (name.empty()) {
    QV_SLOG_ERROR("category name is missing");
    return reply.Fail(QVDetailCode::kNotFound, "category name is missing");
  }
  User message;
  UserBoardCategory* category = message.add_categories();
  category->set_name(name);
  // The sequence tells which category gets the new name. The local record is not changed here; the
  // name goes out only in the message.
  category->set_sequence(GetSequence());
  return SendUserRequest(USER_REQUEST_CATEGORY_RENAME, message, "UPDATE_CATEGORY", reply);
}

void CQVUserBoardCategory::OnClientResponse(ClientResponsePtr& response, ClientRequestPtr&, CQVResponseTagPtr& tag) {
  // Without a tag there is nothing to match the response to a waiting reply.
  if (!response || !tag) return;
  // Both kinds of change succeed without data, so one handler serves them and the caller learns
  // only that the change was accepted.
  qvkit::AnswerDirect(m_PendingRequests, *tag, *response, QVFailurePolicy::kDetailElseCode,
                      [](QVReply& reply, const ClientResponse&) { reply.Succeed(); });
}
