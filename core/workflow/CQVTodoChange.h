// One change the user makes through a to-do (its own fields, a comment, its
// references): what shows at once, what goes to the server and how the
// requester is answered. Used only by the to-do's request handlers.
#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "boarddef.pb.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/QVContainerObject.h"
#include "core/request/CQVResponseTag.h"
#include "core/workflow/CQVTodo.h"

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

  // A change of the to-do itself: shown as its own (when `show`), told to
  // the board's "todos" list and answered with the to-do's id.
  void OfTodo(const QVItemObjectPtr& todo, bool show) {
    if (show) local.emplace_back(todo, board);
    todo_updated = true;
    AnswerWithId(todo->GetId(), std::string(), "item_id");
  }
  // A change of one comment (its id under `property` in the answers) with
  // the activity it made, if any.
  void OfComment(const QVItemObjectPtr& comment, const std::string& feed_id, const char* property) {
    local.emplace_back(comment, board);
    if (!feed_id.empty()) {
      tag->SetVariant("feed_item_id", feed_id);
      tag->SetVariant("property", property);
    }
    AnswerWithId(comment->GetId(), feed_id, property);
  }
  // A change of the to-do's references, shown as the to-do's own: the ids
  // of what it touched are its answer and what a refusal takes back.
  void OfReferences(const QVItemObjectPtr& todo, const std::vector<std::string>& ids) {
    local.emplace_back(todo, board);
    type = BOARD_REQUEST_UPDATE_TODO_ATTACHMENT;
    CQVResponseTag::VariantList tagged(ids.begin(), ids.end());
    tag->SetVariantList("item_id", tagged);
    tag->SetVariant("property", "todo_references");
    answer = [ids](const JsonValuePtr& request, const JsonValuePtr& response, const char* code) {
      QVJsonUtility::SetItemIdListResponse(request, response, "todo_references", code, ids);
    };
  }

 private:
  void AnswerWithId(const std::string& id, const std::string& feed_id, const std::string& property) {
    tag->SetVariant("item_id", id);
    answer = [id, feed_id, property](const JsonValuePtr& request, const JsonValuePtr& response,
                                     const char* code) {
      QVJsonUtility::SetObjectIdResponse(request, response, property, code, id, feed_id);
    };
  }
};
