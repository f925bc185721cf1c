// The order of the board's to-dos (one moved between its neighbours, or a
// whole list numbered 100, 200, ...) and copies of a to-do into another
// board. Order numbers are written without the process locale.
#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/json/QVJsonUtility.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVDetailCodes.h"
#include "core/workflow/CQVTodo.h"

namespace {


// As printf's "%f": six decimals.
std::string FixedText(float value) {
  char text[64];
  // The buffer fits the longest finite float: 39 digits, a sign, the point and six decimals make
  // 47 characters. to_chars writes no terminating zero, so the string is built up to the returned
  // end pointer.
  const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6).ptr;
  return std::string(text, end);
}

// As printf's "%g": six significant digits, exponent form from one million.
std::string GeneralText(float value) {
  char text[64];
  // 100 gives "100" and 1234600 gives "1.2346e+06": trailing zeros are dropped, unlike in
  // FixedText.
  const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6).ptr;
  return std::string(text, end);
}

// A to-do without a current record counts as 0, so callers can calculate with the result without a
// check.
float OrderOf(CQVTodo& todo) {
  const BoardTodo* record = todo.GetCurrentTodo();
  return record ? CQVBoard::ReadOrderNumber(record->order_number()) : 0.0f;
}

}  // namespace

std::string CQVBoard::ReorderNumberText(float value) { return FixedText(value); }
std::string CQVBoard::ListOrderNumberText(size_t position) {
  // Position 0 gives "100" and position 1 "200"; position 9999 reaches 1000000, which is written
  // "1e+06".
  return GeneralText(static_cast<float>(static_cast<double>(position) * 100.0 + 100.0));
}

// Gives one to-do a number between its new neighbours and leaves all other numbers alone, so the
// request carries just the moved to-do's ids and its new number.
long CQVBoard::HandleReorderTodoRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string src = QVJsonUtility::GetString(params.data, "src_todo");
  const std::string before = QVJsonUtility::GetString(params.data, "before_todo");
  if (src.empty()) return reply.Fail(QVDetailCode::kInvalidProperty, "src todo id required");
  // Moving a to-do in front of itself changes nothing.
  if (src == before) return reply.Succeed();
  std::vector<CQVTodoPtr> todos;
  if (GetSortedTodos(todos) == 0) return reply.Fail(QVDetailCode::kInvalidProperty, "no todos in the board");
  std::optional<size_t> source;
  std::optional<size_t> target;
  // src and before differ here, so no entry can be both source and target. An empty or unknown
  // before_todo leaves target unset, which stands for the end of the list.
  for (size_t i = 0; i < todos.size(); ++i) {
    if (todos[i]->GetId() == src) {
      source = i;
    } else if (!before.empty() && todos[i]->GetId() == before) {
      target = i;
    }
  }
  if (!source) return reply.Fail(QVDetailCode::kInvalidProperty, "src todo not found");
  float order;
  if (!target) {
    // With the last to-do at 300 the moved one gets 400; the front case below turns a first number
    // of 100 into 0.
    order = OrderOf(*todos.back()) + 100.0f;
  } else if (*target == 0) {
    order = OrderOf(*todos.front()) - 100.0f;
  } else {
    // Halfway between the neighbours: 100 and 200 give 150, sent as "150.000000".
    order = (OrderOf(*todos[*target - 1]) + OrderOf(*todos[*target])) * 0.5f;
  }
  CQVTodo& moved = *todos[*source];
  Board message;
  message.set_id(m_boardId);
  BoardTodo* todo = message.add_todos();
  todo->set_sequence(moved.GetSequence());
  todo->set_client_uuid(moved.GetClientUuid());
  todo->set_order_number(FixedText(order));
  // The new order shows when the server's update arrives.
  return QueueBoardChange(reply, BOARD_REQUEST_UPDATE_TODO, message, {}, std::make_shared<CQVResponseTag>());
}

// Numbers the listed to-dos afresh in the order given. Unlike a single move, the result is applied
// on this client at once and then queued for the server.
long CQVBoard::HandleReorderTodosRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::vector<CQVVariant> listed = QVJsonUtility::GetVariantList(params.data, "todos");
  if (listed.empty()) return reply.Fail(QVDetailCode::kInvalidProperty, "todo list required");
  Board message;
  message.set_id(m_boardId);
  size_t position = 0;
  for (const CQVVariant& value : listed) {
    auto target = std::dynamic_pointer_cast<CQVTodo>(GetItemObject(value.StringValue()));
    const BoardTodo* record = target ? target->GetCurrentTodo() : nullptr;
    // Unknown ids and deleted or completed to-dos are passed over without using up a position: of
    // A, a completed B and C, A gets 100 and C gets 200.
    if (!record || record->is_deleted() || record->is_completed()) continue;
    BoardTodo* todo = message.add_todos();
    // A sequence of 0 is left out, and client_uuid alone then names the to-do.
    if (target->GetSequence() != 0) todo->set_sequence(target->GetSequence());
    todo->set_client_uuid(target->GetClientUuid());
    todo->set_order_number(ListOrderNumberText(position++));
  }
  // One change holding every listed to-do, shown with one recomputation and
  // taken out whole by the completion.
  ApplyLocalChange(message, shared_from_this(), params.request_id);
  return QueueBoardChange(reply, BOARD_REQUEST_UPDATE_TODO, message, {}, std::make_shared<CQVResponseTag>());
}

// Copies by reference: the user message names this board and the to-do's sequence as the source,
// the board message names the destination, and none of the to-do's content is sent.
long CQVBoard::HandleCopyTodoRequest(const JsonRequestParameters& params, QVReply& reply) {
  auto source = std::dynamic_pointer_cast<CQVTodo>(FindItemByName(QVJsonUtility::GetString(params.data, "todo_id")));
  if (!source) return reply.Fail(QVDetailCode::kInvalidProperty, "no todo found");
  const std::string destination = QVJsonUtility::GetString(params.data, "to_board_id");
  if (destination.empty()) return reply.Fail(QVDetailCode::kInvalidProperty, "no destination board id found in parameter");
  User user;
  Board* board = user.add_boards()->mutable_board();
  board->set_id(m_boardId);
  board->add_todos()->set_sequence(source->GetSequence());
  Board message;
  message.set_id(destination);
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithBoardAndUser(request, reply.request(), BOARD_REQUEST_COPY_TODOS, message, user);
  return SendClientRequestOf(reply, request);
}
