// The server requests the manager and the business objects send, built from
// the SDK request that asks for them. Plain functions of the schema's types:
// nothing here knows of a connection or a business object.
#pragma once

#include <vector>

#include "core/interfaces/IClientResponseDelegate.h"
#include "core/json/JsonValuePtr.h"

class ActionObject;
class Board;
class ClientParam;
class Entry;
class Group;
class User;
enum ClientRequestType : int;

class QVClientRequests {
 public:
  // Each builder makes a new request into out and returns it: the type, a new
  // sequence, the SDK request as its note and a copy of the payload. Requests
  // that carry a password (register, login, password change) never get a note.
  static ClientRequestPtr NewClientRequest(ClientRequestPtr& out, const JsonValuePtr& sdk_request,
                                           ClientRequestType type);
  static ClientRequestPtr NewClientRequestWithUser(ClientRequestPtr& out, const JsonValuePtr& sdk_request,
                                                   ClientRequestType type, const User& user);
  static ClientRequestPtr NewClientRequestWithBoard(ClientRequestPtr& out, const JsonValuePtr& sdk_request,
                                                    ClientRequestType type, const Board& board);
  static ClientRequestPtr NewClientRequestWithBoardAndUser(ClientRequestPtr& out, const JsonValuePtr& sdk_request,
                                                           ClientRequestType type, const Board& board,
                                                           const User& user);
  static ClientRequestPtr NewClientRequestWithGroup(ClientRequestPtr& out, const JsonValuePtr& sdk_request,
                                                    ClientRequestType type, const Group& group);
  static ClientRequestPtr NewClientRequestWithSession(ClientRequestPtr& out, const JsonValuePtr& sdk_request,
                                                      ClientRequestType type, const ActionObject& session);
  // The empty board and session are the request's own: fill them in place.
  static ClientRequestPtr NewClientRequestWithEmptyBoardAndSession(ClientRequestPtr& out,
                                                                   const JsonValuePtr& sdk_request,
                                                                   ClientRequestType type, Board** board,
                                                                   ActionObject** session);
  static ClientRequestPtr NewClientRequestWithEntry(ClientRequestPtr& out, const JsonValuePtr& sdk_request,
                                                    ClientRequestType type, const Entry& entry);
  static ClientRequestPtr NewClientRequestWithBoardAndEntry(ClientRequestPtr& out, const JsonValuePtr& sdk_request,
                                                            ClientRequestType type, const Board& board,
                                                            const Entry& entry);
  static ClientRequestPtr NewClientRequestWithBoardAndSession(ClientRequestPtr& out, const JsonValuePtr& sdk_request,
                                                              ClientRequestType type, const Board& board,
                                                              const ActionObject& session);
  static ClientRequestPtr NewClientRequestWithParams(ClientRequestPtr& out, const JsonValuePtr& sdk_request,
                                                     ClientRequestType type, const std::vector<ClientParam>& params);
  static ClientRequestPtr NewClientRequestWithBoardAndParams(ClientRequestPtr& out, const JsonValuePtr& sdk_request,
                                                             ClientRequestType type, const Board& board,
                                                             const std::vector<ClientParam>& params);
};
