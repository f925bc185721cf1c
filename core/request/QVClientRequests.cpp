// The server requests the manager and the business objects send: one
// shape, then the payload each builder adds.
#include "core/request/QVClientRequests.h"

#include "boarddef.pb.h"
#include "core/json/QVJsonUtility.h"
#include "core/util/CCacheUtil.h"

namespace {

// Registering, signing in and changing a password carry the password in the
// SDK request: it must never travel again as the note, which servers and
// caches keep.
bool CarriesSecret(ClientRequestType type) {
  // StartRequest writes the whole SDK request as the note for each type not named here, so a new
  // request type whose JSON holds a password has to join this list.
  return type == USER_REQUEST_REGISTER || type == USER_REQUEST_LOGIN || type == USER_REQUEST_CHANGE_PASSWORD;
}

// The part every builder shares: type, new sequence and the note.
ClientRequest& StartRequest(ClientRequestPtr& out, const JsonValuePtr& sdk_request, ClientRequestType type) {
  // A new object each time, rather than a cleared one: whoever still shares the request that out
  // held before keeps it unchanged.
  out = std::make_shared<ClientRequest>();
  out->set_type(type);
  uuid_t uuid;
  CCacheUtil::GenerateUUID(uuid);
  // uuid_unparse writes 36 characters and a terminating null, 37 in all.
  char sequence[37];
  uuid_unparse(uuid, sequence);
  out->set_sequence(sequence);
  // A null SDK request is allowed and leaves the note unset. The secret check comes before the
  // JSON is written, so a password is never turned into text here.
  if (sdk_request && !CarriesSecret(type)) out->set_note(QVJsonUtility::WriteJson(*sdk_request));
  // The reference points into the object that out owns. The builders chain their payload onto it
  // and must not use it once out is given another request.
  return *out;
}

// Appends copies in the order of the vector, after any parameters the request has already; an
// empty vector leaves the request as it was.
void AppendParams(ClientRequest& request, const std::vector<ClientParam>& params) {
  for (const ClientParam& param : params) *request.add_params() = param;
}

}  // namespace

// For requests that need no payload. As in the other builders, the result and out share one
// request, so a change through either shows in both.
ClientRequestPtr QVClientRequests::NewClientRequest(ClientRequestPtr& out, const JsonValuePtr& sdk_request,
                                                    ClientRequestType type) {
  StartRequest(out, sdk_request, type);
  return out;
}

// The user is copied after StartRequest has replaced out, so it must not live inside a request
// that out alone was keeping. The same holds for the payloads of the other builders.
ClientRequestPtr QVClientRequests::NewClientRequestWithUser(ClientRequestPtr& out, const JsonValuePtr& sdk_request,
                                                            ClientRequestType type, const User& user) {
  *StartRequest(out, sdk_request, type).mutable_object()->mutable_user() = user;
  return out;
}

ClientRequestPtr QVClientRequests::NewClientRequestWithBoard(ClientRequestPtr& out, const JsonValuePtr& sdk_request,
                                                             ClientRequestType type, const Board& board) {
  *StartRequest(out, sdk_request, type).mutable_object()->mutable_board() = board;
  return out;
}

ClientRequestPtr QVClientRequests::NewClientRequestWithBoardAndUser(ClientRequestPtr& out,
                                                                    const JsonValuePtr& sdk_request,
                                                                    ClientRequestType type, const Board& board,
                                                                    const User& user) {
  // One object carries both parts, so its pointer is kept and filled twice; calling StartRequest
  // again for the user would begin a new request without the board.
  CacheObject* object = StartRequest(out, sdk_request, type).mutable_object();
  *object->mutable_board() = board;
  *object->mutable_user() = user;
  return out;
}

ClientRequestPtr QVClientRequests::NewClientRequestWithGroup(ClientRequestPtr& out, const JsonValuePtr& sdk_request,
                                                             ClientRequestType type, const Group& group) {
  *StartRequest(out, sdk_request, type).mutable_object()->mutable_group() = group;
  return out;
}

ClientRequestPtr QVClientRequests::NewClientRequestWithSession(ClientRequestPtr& out, const JsonValuePtr& sdk_request,
                                                               ClientRequestType type, const ActionObject& session) {
  *StartRequest(out, sdk_request, type).mutable_object()->mutable_session() = session;
  return out;
}

ClientRequestPtr QVClientRequests::NewClientRequestWithEmptyBoardAndSession(ClientRequestPtr& out,
                                                                            const JsonValuePtr& sdk_request,
                                                                            ClientRequestType type, Board** board,
                                                                            ActionObject** session) {
  // The two pointers handed back belong to the request and are valid only as long as it lives.
  // Taking them with the mutable accessors also marks both parts as present, even when the caller
  // fills in nothing.
  CacheObject* object = StartRequest(out, sdk_request, type).mutable_object();
  *board = object->mutable_board();
  *session = object->mutable_session();
  return out;
}

ClientRequestPtr QVClientRequests::NewClientRequestWithEntry(ClientRequestPtr& out, const JsonValuePtr& sdk_request,
                                                             ClientRequestType type, const Entry& entry) {
  // An entry is a field of the request itself, not of its object, so this builder leaves the
  // object unset.
  StartRequest(out, sdk_request, type);
  *out->mutable_entry() = entry;
  return out;
}

ClientRequestPtr QVClientRequests::NewClientRequestWithBoardAndEntry(ClientRequestPtr& out,
                                                                     const JsonValuePtr& sdk_request,
                                                                     ClientRequestType type, const Board& board,
                                                                     const Entry& entry) {
  *StartRequest(out, sdk_request, type).mutable_object()->mutable_board() = board;
  *out->mutable_entry() = entry;
  // Board and entry end up at different levels: the board in the request's object, the entry
  // beside that object.
  return out;
}

ClientRequestPtr QVClientRequests::NewClientRequestWithBoardAndSession(ClientRequestPtr& out,
                                                                       const JsonValuePtr& sdk_request,
                                                                       ClientRequestType type, const Board& board,
                                                                       const ActionObject& session) {
  CacheObject* object = StartRequest(out, sdk_request, type).mutable_object();
  *object->mutable_board() = board;
  *object->mutable_session() = session;
  return out;
}

ClientRequestPtr QVClientRequests::NewClientRequestWithParams(ClientRequestPtr& out, const JsonValuePtr& sdk_request,
                                                              ClientRequestType type,
                                                              const std::vector<ClientParam>& params) {
  // The parameters too sit on the request itself, and no object is made for them.
  StartRequest(out, sdk_request, type);
  AppendParams(*out, params);
  return out;
}

ClientRequestPtr QVClientRequests::NewClientRequestWithBoardAndParams(ClientRequestPtr& out,
                                                                      const JsonValuePtr& sdk_request,
                                                                      ClientRequestType type, const Board& board,
                                                                      const std::vector<ClientParam>& params) {
  *StartRequest(out, sdk_request, type).mutable_object()->mutable_board() = board;
  // StartRequest has already filled out by now, so the parameters join the request that holds the
  // board.
  AppendParams(*out, params);
  return out;
}
