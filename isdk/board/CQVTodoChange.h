// One change the user makes through a to-do (its own fields, a comment, its
// references): what shows at once, what goes to the server and how the
// requester is answered. Used only by the to-do's request handlers.
#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "base/CQVResponseTag.h"
#include "base/QVContainerObject.h"
#include "board/CQVTodo.h"
#include "boarddef.pb.h"

struct CQVTodo::TodoChange {
  // The server's message.
  Board board;
  ClientRequestType type = BOARD_REQUEST_UPDATE_TODO;
  // Present: the request carries a parameter list (and the suppress-feed rule).
  std::optional<QVClientParams> params;
  // The local changes: each shown as an offline change of its object.
  std::vector<std::pair<QVItemObjectPtr, Board>> local;
  // The list events that go out at once, after the changes show.
  Events events;
  // The to-do's own subscribers of the board's "todos" hear of it.
  bool todo_updated = false;
  // Values of the tag besides request id and type.
  CQVResponseTagPtr tag = std::make_shared<CQVResponseTag>();
  // Writes the answer with the given code ("RESPONSE_PENDING" now; the
  // same form is the final success of a board that exists only here).
  std::function<void(const JsonValuePtr&, const JsonValuePtr&, const char*)> answer;
};
