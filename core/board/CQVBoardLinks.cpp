// Questions to the server about the board: public links (also e-mailed), a
// webhook address, and a search of the board's content. Sent at once, never
// stored: while the connection is down each ends at once with 3000.
#include <string>

#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/file/CQVBoardResource.h"
#include "core/json/QVJsonUtility.h"
#include "core/request/QVDetailCodes.h"

namespace {


// A resource the server numbered, for its link; a failure answer else.
bool ResourceSequence(CQVBoard& board, const JsonRequestParameters& params, QVReply& reply, uint64_t& sequence) {
  // A null item and an item of another kind both cast to null, so the two cases end in the same
  // answer.
  auto resource =
      std::dynamic_pointer_cast<CQVBoardResource>(board.GetItemObject(QVJsonUtility::GetString(params.data, "resource_id")));
  if (!resource) {
    reply.Fail(QVDetailCode::kBadRequest, "can't find resource");
    return false;
  }
  // The share request names the resource by this number alone, so 0 would point at nothing and is
  // refused before anything is sent.
  sequence = resource->GetSequence();
  if (sequence == 0) {
    reply.Fail(QVDetailCode::kBadRequest, "public view url not supported in offline mode");
    return false;
  }
  return true;
}

// The addresses (strings of the list) and the message; false when the list
// is empty.
bool EmailParams(const JsonRequestParameters& params, QVClientParams& out) {
  const std::vector<CQVVariant> emails = QVJsonUtility::GetVariantList(params.data, "emails");
  for (const CQVVariant& email : emails) {
    if (!email.StringValue().empty()) out.emplace_back(BOARD_REQUEST_INVITEE_EMAIL, email.StringValue());
  }
  // The message is optional: an empty one adds no parameter and does not change the result.
  const std::string message = QVJsonUtility::GetString(params.data, "message");
  if (!message.empty()) out.emplace_back(BOARD_REQUEST_INVITE_MESSAGE, message);
  return !emails.empty();
}

}  // namespace

// The two flags are independent: "email" picks the request type and adds the addresses, "resource"
// adds the resource's sequence to the message. EMAIL_RESOURCE_PUBLIC_URL sets both, while a type
// that sets neither needs no "data" at all.
long CQVBoard::HandleShareLinkRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string& type = params.type;
  const bool email = type == "EMAIL_PUBLIC_URL" || type == "EMAIL_RESOURCE_PUBLIC_URL";
  const bool resource = type == "GET_RESOURCE_PUBLIC_URL" || type == "EMAIL_RESOURCE_PUBLIC_URL";
  Board message;
  message.set_id(m_boardId);
  QVClientParams client_params;
  if (email || resource) {
    if (!params.data) return reply.Fail(QVDetailCode::kBadRequest, "can't find data");
  }
  if (email && !EmailParams(params, client_params)) return reply.Fail(QVDetailCode::kInvalidProperty, "can't find email");
  if (resource) {
    uint64_t sequence = 0;
    // ResourceSequence has already written the failure into the reply, so only the result code is
    // passed on; a second Fail here would answer the request twice.
    if (!ResourceSequence(*this, params, reply, sequence)) return QV_RESULT_FAILED;
    message.add_resources()->set_sequence(sequence);
  }
  // The recording is named by its resource type instead of a sequence. This type never sets
  // "resource", so the message holds one resource entry at most.
  if (type == "GET_MEET_RECORDING_PUBLIC_URL") message.add_resources()->set_type(BOARD_RESOURCE_SESSION_AS_VIDEO);
  return SendBoardRequest(reply, email ? BOARD_REQUEST_EMAIL_VIEW_TOKEN : BOARD_REQUEST_CREATE_VIEW_TOKEN, message,
                          client_params);
}

long CQVBoard::HandleCreateWebhookUrlRequest(const JsonRequestParameters& params, QVReply& reply) {
  Board message;
  message.set_id(m_boardId);
  // The message owns the token and its actor, so both are filled in place through the returned
  // pointers and must not be deleted.
  BoardViewToken* token = message.add_view_tokens();
  token->set_type(BOARD_READ_WRITE);
  User* actor = token->mutable_actor_file_as();
  actor->set_type(USER_TYPE_SERVICE);
  const std::string service = QVJsonUtility::GetString(params.data, "service_name");
  actor->set_name(service.empty() ? "incoming" : service);
  const std::string action = QVJsonUtility::GetString(params.options, "action");
  // The note is JSON put together as text, which needs no escaping because just these two words
  // can reach it: "chat" gives {"description":"","post_as":"chat"}. With another action the note
  // stays unset.
  if (action == "chat" || action == "todo") token->set_note(R"({"description":"","post_as":")" + action + R"("})");
  return SendBoardRequest(reply, BOARD_REQUEST_CREATE_VIEW_TOKEN, message);
}

long CQVBoard::HandleSearchBoardRequest(const JsonRequestParameters& params, QVReply& reply) {
  std::string keyword = QVJsonUtility::GetString(params.data, "keyword");
  if (keyword.empty()) return reply.Fail(QVDetailCode::kInvalidProperty, "keyword is required.");
  for (char& c : keyword) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  QVClientParams client_params{{BOARD_REQUEST_SEARCH_TEXT, keyword}};
  const uint64_t from = QVJsonUtility::GetUInt64(params.data, "from_index");
  const uint64_t size = QVJsonUtility::GetUInt64(params.data, "size");
  // A start or size of 0 is left out of the request instead of being sent as "0".
  if (from != 0) client_params.emplace_back(BOARD_REQUEST_SEARCH_START, std::to_string(from));
  if (size != 0) client_params.emplace_back(BOARD_REQUEST_SEARCH_SIZE, std::to_string(size));
  Board message;
  message.set_id(m_boardId);
  return SendBoardRequest(reply, BOARD_REQUEST_SEARCH_BOARD, message, client_params);
}
